// One transaction of the history store (var/lib/zum/history/NNNNNNNN.txt), as written and
// read back. A record is lines of "key field..." with every field percent-encoded, and it
// ends with the line "end", so a truncated file is told from a whole one.
#ifndef PZUM_HISTORY_FORMAT_H
#define PZUM_HISTORY_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pz {

struct history_package {
    std::string action; // install, upgrade, downgrade, reinstall, remove, mark
    std::string name;
    std::string variant;
    std::string old_version; // empty for an install
    std::string new_version; // empty for a removal
    std::string reason;      // requested or dependency
    std::string needed_by;   // a dependency: the package that needs it
    bool done = false;       // the change is in the inventory
    // Why the package was installed before the change (requested or dependency, and the
    // package it was a dependency of); empty for an install and in older records.
    std::string before_reason;
    std::string before_head;
};

struct history_record {
    std::int64_t id = 0;
    std::int64_t start = 0; // seconds since the epoch
    std::int64_t end = 0;   // 0 while the request runs
    std::string user;       // the real user's name
    std::int64_t uid = 0;
    std::string for_user; // the user behind pkexec or sudo, empty when none
    std::int64_t for_uid = -1;
    std::string command;
    std::int64_t undoes = 0; // the transaction this one undid, 0 when none
    std::string result;      // complete, failed, interrupted
    std::vector<history_package> packages;
};

std::string format_history(const history_record &r);
// False, with why set, on anything but one whole record.
bool parse_history(std::string_view text, history_record &r, std::string &why);

// The file name of a record, and the id a file name stands for (0 when it is no record's).
std::string history_file_name(std::int64_t id);
std::int64_t history_file_id(std::string_view name);

} // namespace pz

#endif
