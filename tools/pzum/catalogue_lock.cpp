// The catalogue lock, on the lock file protocol of the inventory lock.
#include "tools/pzum/catalogue_lock.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "backends/common/cache_file.h"
#include "engine/lockfile.h"
#include "tools/pzum/pzum.h"

namespace pz {

catalogue_lock::~catalogue_lock() {
    if (fd_ >= 0 && zu::lockfile::release(path_, fd_) != 0) zu::lockfile::drop(fd_);
}

int catalogue_lock::take(ekva *conf) {
    // The directory the backends keep their cache in, by their own rule.
    const std::string where = zucbase::cache_dir_of(conf);
    if (::mkdir(where.c_str(), 0755) != 0 && errno != EEXIST) {
        complain("cannot create the catalogue directory %s: %s", where.c_str(),
                 std::strerror(errno));
        return kFailed;
    }
    path_ = where + "/catalogue.lock";
    switch (zu::lockfile::acquire(path_, fd_)) {
    case zu::lockfile::status::held:
        return kOk;
    case zu::lockfile::status::busy:
        complain("the package catalogue %s is being refreshed or downloaded from by another "
                 "program; try again when it has finished",
                 where.c_str());
        return kFailed;
    case zu::lockfile::status::open_failed:
        break;
    }
    complain("cannot open the catalogue lock %s: %s", path_.c_str(), std::strerror(errno));
    return kFailed;
}

} // namespace pz
