// Catalogue records from LDIF text, as a repository's index and the backends' caches hold
// them: one catalogue package record per entry.
#ifndef ZUC_COMMON_CATALOGUE_TEXT_H
#define ZUC_COMMON_CATALOGUE_TEXT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zuk_info.h"
#include "foundation/log.h"

namespace zucbase {

using record_list = std::vector<zu::unique_zui>;

// Calls each(entry, length) for every entry of an LDIF text in order. An entry cut off by
// the end of the text (no empty line after it) is not passed on.
struct walk_result {
    bool complete = true;  // false when the last entry was cut off
    std::size_t stray = 0; // pieces of text between entries that hold no entry
};
walk_result for_each_entry(std::string_view text,
                           const std::function<void(const char *, long)> &each);

// What a text held: the records that parsed and were placed, and what was skipped.
struct parsed_catalogue {
    record_list records;
    std::size_t malformed = 0; // entries that are no catalogue record
    std::size_t rejected = 0;  // records place refused
    std::size_t stray = 0;     // text outside any entry
    bool complete = true;      // false when the text ends inside an entry
    // Whether nothing at all was skipped.
    bool clean() const { return !malformed && !rejected && !stray && complete; }
};

// The catalogue records of an LDIF text (label names it in messages). Each record that
// parses is handed to place, which completes its URIs or rejects it (false).
parsed_catalogue parse_catalogue(std::string_view label, std::string_view text,
                                 const std::function<bool(zuk_info &)> &place);
// Logs at WARNING what parse skipped, once per kind, each line starting with "module: "
// and naming label; and at DEBUG how many records were read.
void report_skipped(log_handle *log, const char *module, std::string_view label,
                    const parsed_catalogue &parsed);

} // namespace zucbase

#endif
