// The first line of a repository's index as zuk-build writes it: an LDIF comment, which
// older readers pass over, saying how many entries and bytes follow, and for a signed index
// its version (a number each new index of the repository makes larger) and the time it
// expires. Being part of the index, the line is covered by the index's signature.
#ifndef ZUC_COMMON_INDEX_HEADER_H
#define ZUC_COMMON_INDEX_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zucbase {

struct index_header {
    bool fresh = false; // version and expires were given (a signed index)
    std::uint64_t version = 0;
    std::int64_t expires = 0; // seconds since the epoch, UTC
    std::size_t entries = 0;  // entries that follow the line
    std::size_t bytes = 0;    // bytes that follow the line
};

// The line for a header, with its line feed.
std::string header_line(const index_header &h);

enum class header_state { none, read, malformed };
// Reads the header line at the start of index text; none for an index without one (as
// zuk-build wrote them before), malformed for a header line that does not parse.
header_state read_header(std::string_view text, index_header &out);

// Why an index whose text has header state and h, and that parsed into entries entries,
// is not whole ("" when it is): a header's counts must hold; without a header, the index
// must hold at least one entry and end with a complete one.
std::string incomplete(std::string_view text, header_state state, const index_header &h,
                       std::size_t entries, bool ends_complete);

// Why a verified index of what (a mirror, a repository) may not replace the one held,
// whose version was held (0 for none), at now; "" when it may. An index without a version
// counts as version 0 and never expires.
std::string not_fresh(const std::string &what, const index_header &h, std::uint64_t held,
                      std::int64_t now);
// Why an index held since a refresh that expires at expires (0 for never) may not be kept
// at now, for what; "" when it may.
std::string expired(const std::string &what, std::int64_t expires, std::int64_t now);

// A UTC time as "2024-06-01 12:00:00 UTC".
std::string utc_text(std::int64_t t);

} // namespace zucbase

#endif
