// Undoing the files of a transaction that failed: what it wrote goes, what it overwrote or
// removed comes back from the backup area.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/fileops.h"
#include "engine/fileops/backup_link.h"
#include "engine/fileops/system_path.h"
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

int rollback(char **list, const char *base) {
    for (char **p = list; p && *p; ++p) {
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: removing %s", *p);
        zu::sys::remove(*p);
    }
    const std::string b(std::string_view(base ? base : "").substr(0, 1000));
    zu::unique_file index(base ? std::fopen((b + "/index.txt").c_str(), "r") : nullptr);
    if (!index) {
        zlog(LOG_LVL_INFO, "zum_install_rollback: no files to restore registered");
        return 0;
    }
    int rc = 0;
    zu::inventory::for_each_line(index.get(), [&](std::string_view line) {
        if (line.empty()) return true;
        const std::string target(line.substr(0, 1000));
        const std::string backup = b + target;
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: Found %s to restore", target.c_str());
        // A backup on the file system of its file is that file and goes back by a link.
        if (zu::fops::restore_linked(b, target)) return true;
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: Copying %s to %s", backup.c_str(),
             target.c_str());
        if (zum_zuf_copy(target.c_str(), backup.c_str(), nullptr, 1) < 0) {
            zlog(LOG_LVL_ERROR,
                 "zum_install_rollback: Failure restoring %s, you're in deep shit. We still try "
                 "to do the rest.",
                 target.c_str());
            rc = -1;
        }
        return true;
    });
    zlog(LOG_LVL_ERROR, "zum_install_rollback: finished");
    return rc;
}

} // namespace

extern "C" int zum_install_rollback(char **list, const char *base) {
    return zu::c_boundary(-1, [&] { return rollback(list, base); });
}
