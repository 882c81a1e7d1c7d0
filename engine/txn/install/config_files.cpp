// Configuration files during an install: a file already on the system is the user's and
// stays; a missing one is installed.
#include <string>

#include "engine/fileops/system_path.h"
#include "engine/txn/backups.h"
#include "engine/txn/install/internal.h"
#include "foundation/log.h"

namespace zu::install {

bool place_new_conf(char *const *conf, const std::string &new_dir, const std::string &old_dir,
                    int verbose) {
    for (char *const *c = conf; c && *c; ++c) {
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: checking for existence of %s", *c);
        if (zu::sys::exists(*c)) {
            if (verbose) zlog(LOG_LVL_INFO, "keeping existing config file %s", *c);
            continue;
        }
        if (verbose) zlog(LOG_LVL_INFO, "installing new config file %s", *c);
        if (!zu::txn::copy_with_backup("zum_install_zuk",
                                       "zum_install_zuk: Failed to install %s to %s", *c,
                                       new_dir + "/conf" + *c, old_dir))
            return false;
    }
    return true;
}

} // namespace zu::install
