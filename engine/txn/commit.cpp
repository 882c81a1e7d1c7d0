// Renames that commit a transaction, safe to repeat.
#include "engine/txn/commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/inventory/internal.h"
#include "engine/inventory/summary.h"
#include "engine/txn/durable.h"
#include "engine/txn/package_script.h"
#include "engine/txn/stage_paths.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

bool present(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool renamed(const char *fn, const std::string &from, const std::string &to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    zlog(LOG_LVL_ERROR, "%s: Failed to rename %s to %s: %s", fn, from.c_str(), to.c_str(),
         std::strerror(errno));
    return false;
}

// Exchanges two directories at once; false with errno EINVAL or ENOSYS where the file
// system cannot.
bool exchanged(const std::string &a, const std::string &b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The renames are on disk once their directories are.
void sync_names(zum_handle *h) {
    for (const char *role : {"installed", "fileindex"})
        if (const char *dir = zu::inventory::role_dir(h, role)) zu::durable::sync_dir(h, dir);
}

} // namespace

bool drop_index(const char *fn, const std::string &path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    zlog(LOG_LVL_WARNING, "%s: Failed to remove %s: %s", fn, path.c_str(), std::strerror(errno));
    return false;
}

bool place_registration(zum_handle *h, const char *fn, const char *name,
                        const zu::journal::identity &reg) {
    const std::string pkgdir = package_dir(h, name);
    if (zu::journal::identity_of(pkgdir) == reg) {
        zu::inventory::summary_after_commit(h, name);
        return true;
    }
    // The file index goes first, so that the rename of the directory, which makes the
    // package visible, is the last step.
    const std::string index_new = file_index(h, new_name(name));
    if (present(index_new) && !renamed(fn, index_new, file_index(h, name))) return false;
    if (!renamed(fn, package_dir(h, new_name(name)), pkgdir)) return false;
    sync_names(h);
    zu::inventory::summary_after_commit(h, name);
    return true;
}

void unplace_index(zum_handle *h, const char *name) {
    drop_index("zum_install_zuk", file_index(h, name));
}

namespace {

// The file indexes of a swap: the old one kept aside at .NAME.old until the directories are
// swapped, then the new one in its place (has_index) or none. false after an ERROR.
bool swap_indexes(zum_handle *h, const char *fn, const char *name, bool has_index) {
    const std::string index = file_index(h, name);
    const std::string index_new = file_index(h, new_name(name));
    const std::string index_old = file_index(h, old_name(name));
    if (present(index) && !present(index_old) && ::link(index.c_str(), index_old.c_str()) != 0) {
        zlog(LOG_LVL_ERROR, "%s: Failed to keep %s as %s: %s", fn, index.c_str(), index_old.c_str(),
             std::strerror(errno));
        return false;
    }
    if (has_index) return !present(index_new) || renamed(fn, index_new, index);
    if (::unlink(index.c_str()) != 0 && errno != ENOENT) {
        zlog(LOG_LVL_ERROR, "%s: Failed to remove %s: %s", fn, index.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Puts the directory pkg_new at pkgdir, the old one (when there is one) going to pkg_new in
// the same step, or to pkg_old where the file system cannot exchange. false after an ERROR.
bool swap_dirs(const char *fn, const std::string &pkgdir, const std::string &pkg_new,
               const std::string &pkg_old) {
    if (!present(pkgdir)) return renamed(fn, pkg_new, pkgdir);
    if (exchanged(pkg_new, pkgdir)) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        zlog(LOG_LVL_ERROR, "%s: Failed to exchange %s and %s: %s", fn, pkg_new.c_str(),
             pkgdir.c_str(), std::strerror(errno));
        return false;
    }
    // Without the exchange the name stands empty between two renames; a crash there is
    // finished by complete_swap, which finds the new registration still at pkg_new.
    zum_zuf_rmdir(pkg_old.c_str());
    return renamed(fn, pkgdir, pkg_old) && renamed(fn, pkg_new, pkgdir);
}

} // namespace

commit_result complete_swap(zum_handle *h, const char *fn, const char *name,
                            const zu::journal::identity &reg, bool has_index) {
    const std::string pkgdir = package_dir(h, name);
    const std::string pkg_new = package_dir(h, new_name(name));
    const std::string pkg_old = package_dir(h, old_name(name));
    if (zu::journal::identity_of(pkgdir) != reg) {
        if (zu::journal::identity_of(pkg_new) != reg) {
            zlog(LOG_LVL_ERROR, "%s: the new registration %s of %s is gone", fn, pkg_new.c_str(),
                 name);
            return commit_result::failed;
        }
        // The file indexes first, so that the swap of the directories is the last step that
        // can fail.
        if (!swap_indexes(h, fn, name, has_index) || !swap_dirs(fn, pkgdir, pkg_new, pkg_old))
            return commit_result::failed;
        sync_names(h);
    }
    // What is left of the old version: after an exchange it sits at .NAME.new.
    const bool clean = zum_zuf_rmdir(pkg_new.c_str()) == 0 && zum_zuf_rmdir(pkg_old.c_str()) == 0 &&
                       drop_index(fn, file_index(h, old_name(name)));
    zu::inventory::summary_after_commit(h, name);
    return clean ? commit_result::done : commit_result::leftovers;
}

bool unswap_index(zum_handle *h, const char *fn, const char *name, bool had_index) {
    const std::string index = file_index(h, name);
    if (!had_index) return drop_index(fn, index);
    // Without a kept copy the old index was never replaced. A rename between two names of
    // one file does nothing, so the kept name of an index never replaced is removed.
    const std::string index_old = file_index(h, old_name(name));
    if (!present(index_old)) return true;
    if (zu::journal::identity_of(index_old) == zu::journal::identity_of(index))
        return drop_index(fn, index_old);
    return renamed(fn, index_old, index);
}

commit_result complete_unregister(zum_handle *h, const char *fn, const char *name) {
    const std::string pkgdir = package_dir(h, name);
    const std::string pkg_old = package_dir(h, old_name(name));
    // One rename takes the package out of the inventory; everything after it is clean-up.
    if (present(pkgdir)) {
        if (zum_zuf_rmdir(pkg_old.c_str()) != 0 || !renamed(fn, pkgdir, pkg_old))
            return commit_result::failed;
        sync_names(h);
    }
    bool clean = true;
    const std::string list = pkg_old + "/link.txt";
    zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for link script %s\n", list.c_str());
    if (present(list)) {
        apply_link_list("zum_one_delete", list, false);
    } else {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no link script found");
    }
    clean = drop_index(fn, file_index(h, name)) && clean;
    clean = zum_zuf_rmdir(pkg_old.c_str()) == 0 && clean;
    zu::inventory::summary_after_commit(h, name);
    return clean ? commit_result::done : commit_result::leftovers;
}

} // namespace zu::txn
