// Configuration files during an update: a file the user never changed (it still has the
// content the installed version shipped) follows the new version; a changed one is kept,
// with the new version written beside it (NAME.zum-new) for the user to merge; a deleted
// one comes back.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/fileops/system_path.h"
#include "engine/inventory/conf_new.h"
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

bool is_regular(const std::string &path) {
    struct stat st {};
    return zu::sys::lstat_path(path.c_str(), st) == 0 && S_ISREG(st.st_mode);
}

// Whether the kept file already holds what the new version ships (src, a real path).
bool holds_new(const char *path, const std::string &src) {
    char shipped[SHA1_HEX_SIZE];
    std::string current;
    return sha1_file(src.c_str(), SHA1_FMT_HEX, shipped) && zu::sys::sha1(path, current) &&
           current == shipped;
}

// An earlier update's new version beside the file is stale once the file holds the new
// version: it goes, with a backup so that a rollback brings it back.
bool drop_stale(const std::string &beside, const std::string &old_dir) {
    if (!is_regular(beside)) return true;
    char *one[] = {const_cast<char *>(beside.c_str()), nullptr};
    return zu::update::remove_obsolete(one, old_dir);
}

// Keeps the file at path and puts the new version beside it, replacing an older one (saved
// first); the path written goes into kept.
bool keep(const char *path, const std::string &src, const std::string &old_dir, int verbose,
          std::vector<std::string> &kept) {
    const std::string beside = zu::inventory::conf_new_of(path);
    if (holds_new(path, src)) return drop_stale(beside, old_dir);
    if (verbose) zlog(LOG_LVL_INFO, "writing the new version of %s to %s", path, beside.c_str());
    if (!install(beside.c_str(), src, old_dir)) return false;
    kept.push_back(beside);
    return true;
}

} // namespace

namespace zu::update {

std::vector<std::string> conf_new_to_create(char *const *conf) {
    std::vector<std::string> out;
    for (char *const *p = conf; p && *p; ++p) {
        const std::string beside = zu::inventory::conf_new_of(*p);
        struct stat st {};
        // A link there is replaced without a backup, so the file written counts as created.
        if (zu::sys::lstat_path(beside.c_str(), st) != 0 || S_ISLNK(st.st_mode))
            out.push_back(beside);
    }
    return out;
}

bool place_conf(char *const *conf, const std::string &new_dir, const std::string &old_pkgdir,
                const std::string &old_dir, int verbose, std::vector<std::string> &kept) {
    for (char *const *p = conf; p && *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: checking for existence of %s", path);
        const std::string src = new_dir + "/conf" + path;
        const std::string beside = zu::inventory::conf_new_of(path);
        switch (state_of(path, old_pkgdir + "/conf" + path)) {
        case state::missing:
            if (verbose) zlog(LOG_LVL_INFO, "installing missing config file %s", path);
            if (!install(path, src, old_dir) || !drop_stale(beside, old_dir)) return false;
            break;
        case state::unchanged:
            if (verbose) zlog(LOG_LVL_INFO, "overwriting unmodified config file %s", path);
            if (!install(path, src, old_dir) || !drop_stale(beside, old_dir)) return false;
            break;
        case state::changed:
            if (verbose) zlog(LOG_LVL_INFO, "keeping modified config file %s", path);
            if (!keep(path, src, old_dir, verbose, kept)) return false;
            break;
        case state::not_shipped:
            if (!keep(path, src, old_dir, verbose, kept)) return false;
            break;
        }
    }
    return true;
}

} // namespace zu::update
