// The catalogue lock: an OFD lock on catalogue.lock in the catalogue cache directory, taken
// by a refresh and by the downloads of a change, so that downloading never holds the
// inventory lock and two processes never write the cache or fetch files at once.
#ifndef PZUM_CATALOGUE_LOCK_H
#define PZUM_CATALOGUE_LOCK_H

#include <string>

#include "foundation/ekva.h"

namespace pz {

class catalogue_lock {
  public:
    catalogue_lock() = default;
    ~catalogue_lock();
    catalogue_lock(const catalogue_lock &) = delete;
    catalogue_lock &operator=(const catalogue_lock &) = delete;
    // Takes the lock of the cache directory of conf (zuc_cache_dir, else the open
    // inventory's catalogue/) without waiting; 0, or the exit status after the reason was
    // printed.
    int take(ekva *conf);

  private:
    std::string path_;
    int fd_ = -1;
};

} // namespace pz

#endif
