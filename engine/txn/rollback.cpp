// Undoing the files of a transaction that failed: what it wrote goes, what it overwrote or
// removed comes back from the backup area.
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "engine/fileops.h"
#include "engine/fileops/backup_link.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/fileops/temp_names.h"
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

// The directories of the paths rolled back, each cleared once of the files that a run cut off
// between writing them and renaming them over their paths left beside them.
class leftovers {
  public:
    void clear_beside(const std::string &path) {
        zu::fops::anchor at;
        zu::fops::location loc;
        struct stat st {};
        if (!zu::fops::system_anchor(path, at) || zu::fops::locate(at, path, false, loc) != 0 ||
            ::fstat(loc.dir.get(), &st) != 0 || !seen_.emplace(st.st_dev, st.st_ino).second)
            return;
        zu::fops::drop_temp_names(loc.dir.get());
    }

  private:
    std::set<std::pair<dev_t, ino_t>> seen_;
};

int rollback(char **list, const char *base) {
    leftovers left;
    for (char **p = list; p && *p; ++p) {
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: removing %s", *p);
        zu::sys::remove(*p);
        left.clear_beside(*p);
    }
    const std::string b(std::string_view(base ? base : "").substr(0, 1000));
    zu::unique_file index(base ? std::fopen((b + "/index.txt").c_str(), "r") : nullptr);
    if (!index) {
        zlog(LOG_LVL_INFO, "zum_install_rollback: no files to restore registered");
        return 0;
    }
    int rc = 0;
    zu::inventory::for_each_line(index.get(), [&](std::string_view line) {
        // Lines a power cut left as zeros name no backup: their files were never replaced,
        // as what replaces a file waits for its line to be on disk.
        if (line.empty() || line.find('\0') != std::string_view::npos) return true;
        const std::string target(line.substr(0, 1000));
        const std::string backup = b + target;
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: Found %s to restore", target.c_str());
        left.clear_beside(target);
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
