// How far a package's payload may expand when it is read: the running count of one archive
// walk against the limits of the engine handle.
#ifndef ZUM_ENGINE_PACKAGE_FILE_LIMITS_H
#define ZUM_ENGINE_PACKAGE_FILE_LIMITS_H

#include <cstdint>

#include <archive.h>

#include "engine/handle/payload_limits.h"
#include "engine/zum.h"

namespace zu::zuf {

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
