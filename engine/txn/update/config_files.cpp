// Configuration files during an update: a file the user never changed (it still has the
// content the installed version shipped) follows the new version; a changed one is kept;
// a deleted one comes back.
#include <string>

#include "engine/fileops/system_path.h"
#include "engine/txn/backups.h"
#include "engine/txn/update/internal.h"
#include "foundation/log.h"
#include "foundation/sha1.h"

namespace {

// Whether the file on the system still holds what the installed version shipped, whose
// copy is pristine (a real path).
enum class state { missing, not_shipped, unchanged, changed };

state state_of(const char *path, const std::string &pristine) {
    if (!zu::sys::exists(path)) return state::missing;
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: config file %s already exists", path);
    char shipped[SHA1_HEX_SIZE];
    if (!sha1_file(pristine.c_str(), SHA1_FMT_HEX, shipped)) {
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: keeping existing config");
        return state::not_shipped;
    }
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: %s was shipped the last time", path);
    // A file that cannot be read is not known to be unchanged, so it is left alone.
    std::string current;
    if (!zu::sys::sha1(path, current)) return state::changed;
    return current == shipped ? state::unchanged : state::changed;
}

bool install(const char *path, const std::string &src, const std::string &old_dir) {
    return zu::txn::copy_with_backup("zum_update_zuk", "zum_update_zuk: Failed to install %s to %s",
                                     path, src, old_dir);
}

} // namespace

namespace zu::update {

bool place_conf(char *const *conf, const std::string &new_dir, const std::string &old_pkgdir,
                const std::string &old_dir, int verbose) {
    for (char *const *p = conf; p && *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: checking for existence of %s", path);
        const std::string src = new_dir + "/conf" + path;
        switch (state_of(path, old_pkgdir + "/conf" + path)) {
        case state::missing:
            if (verbose) zlog(LOG_LVL_INFO, "installing missing config file %s", path);
            if (!install(path, src, old_dir)) return false;
            break;
        case state::unchanged:
            if (verbose) zlog(LOG_LVL_INFO, "overwriting unmodified config file %s", path);
            if (!install(path, src, old_dir)) return false;
            break;
        case state::changed:
            if (verbose) zlog(LOG_LVL_INFO, "keeping modified config file %s", path);
            break;
        case state::not_shipped:
            break;
        }
    }
    return true;
}

} // namespace zu::update
