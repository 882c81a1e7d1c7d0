// The limits on what a package's payload may expand to, read from the system
// configuration when the handle is opened.
#ifndef ZUM_ENGINE_HANDLE_PAYLOAD_LIMITS_H
#define ZUM_ENGINE_HANDLE_PAYLOAD_LIMITS_H

#include <cstdint>

#include "engine/zum.h"
#include "foundation/ekva.h"

namespace zu::zuf {

inline constexpr const char *kExpandedKey = "zuf_max_expanded_size";
inline constexpr const char *kEntriesKey = "zuf_max_entries";

struct limits {
    std::int64_t expanded; // bytes of the uncompressed archive
    std::int64_t entries;  // archive entries
};

// The handle's limits, or the defaults where it has none (or no handle is given).
limits limits_of(const zum_handle *h);

// A limit as the configuration writes it: decimal digits, optionally followed by one of
// K, M, G, T (powers of 1024, either case). false for anything else, for 0 and for values
// beyond 63 bits.
bool parse_limit(const char *text, std::int64_t &out);

// Fills the handle's limits from the configuration record; a malformed value is reported
// on standard error and the default used.
void read_limits(ekva *cfg, zum_handle *h);

} // namespace zu::zuf

#endif
