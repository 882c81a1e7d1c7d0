// Reading the history store back: the ids it holds, one record, an id as a person types it,
// and the records that undo others.
#ifndef PZUM_HISTORY_STORE_H
#define PZUM_HISTORY_STORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pzum/history_format.h"

namespace pz {

class session;

// The ids of the records in dir, lowest first.
std::vector<std::int64_t> record_ids(const std::string &dir);
// The record of id; false with why set when it cannot be read whole.
bool read_record(const std::string &dir, std::int64_t id, history_record &r, std::string &why);
// An id as the list shows it: digits only.
bool parse_id(const std::string &text, std::int64_t &id);
// Under the inventory lock no request runs, so a last record still "interrupted" is one
// whose request was killed: it is rewritten as failed, each package done or not as the
// inventory (after recovery) shows.
void settle_interrupted(session &s);

} // namespace pz

#endif
