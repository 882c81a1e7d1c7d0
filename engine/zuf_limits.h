// How far a package's payload may expand when it is read: the limits of the engine handle,
// read from the system configuration when the handle is opened, and the running count of
// one archive walk against them.
#ifndef ZUM_ENGINE_ZUF_LIMITS_H
#define ZUM_ENGINE_ZUF_LIMITS_H

#include <cstdint>

#include <archive.h>

#include "engine/zum.h"
#include "foundation/ekva.h"

namespace zu::zuf {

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

// One walk over a payload, measured against the limits. fn names the reader in messages,
// path the package file.
class budget {
  public:
    budget(const zum_handle *h, archive *in, const char *fn, const char *path)
        : limits_(limits_of(h)), in_(in), fn_(fn), path_(path) {}

    // Counts one more entry whose header declares size bytes of data; false, after the
    // message, when the entries or the expansion would pass their limit.
    bool admit_entry(std::int64_t size);
    // false, after the message, when what the walk has decompressed passes the limit.
    bool within();

  private:
    bool too_big();
    limits limits_;
    archive *in_;
    const char *fn_;
    const char *path_;
    std::int64_t entries_ = 0;
};

} // namespace zu::zuf

#endif
