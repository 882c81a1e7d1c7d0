// Renames that commit a transaction, safe to repeat.
#include "engine/txn_commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/durable.h"
#include "engine/fileops.h"
#include "engine/inventory_util.h"
#include "engine/txn_internal.h"
#include "engine/update_internal.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

// Renames registration directories and file indexes to commit an install, an update or a removal,
// in steps that can be run again after a crash. place_registration and complete_swap compare the
// identity of the directory at the package's name with reg to see whether the rename was already
// done, while complete_unregister goes by what is present. Each calls sync_names after its
// renames, and the two that discard an old tree do their final cleanup only after that.
bool present(const std::string &path) {
    // lstat looks at the entry itself, so a dangling symbolic link counts as present.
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
    // The exchange needs both names to exist, which is why complete_swap handles an empty package
    // name separately.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A missing file is no warning, because a repeated run finds it already gone. Other failures are
// logged and do not stop the commit.
void drop_index(const char *fn, const std::string &path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        zlog(LOG_LVL_WARNING, "%s: Failed to remove %s: %s", fn, path.c_str(),
             std::strerror(errno));
}

// The renames are on disk once their directories are.
void sync_names(zum_handle *h) {
    for (const char *role : {"installed", "fileindex"})
        if (const char *dir = zu::inventory::role_dir(h, role)) zu::durable::sync_dir(h, dir);
}

} // namespace

bool place_registration(zum_handle *h, const char *fn, const char *name,
                        const zu::journal::identity &reg) {
    const std::string pkgdir = package_dir(h, name);
    // After the rename the directory at the final name carries the identity reg, so a second run
    // skips this step instead of failing on a source that has gone.
    if (zu::journal::identity_of(pkgdir) != reg &&
        !renamed(fn, package_dir(h, zu::update::new_name(name)), pkgdir))
        return false;
    const std::string index_new = file_index(h, zu::update::new_name(name));
    // No new index means either that none was built or that an earlier run has already moved it;
    // both are fine.
    if (present(index_new) && !renamed(fn, index_new, file_index(h, name))) return false;
    sync_names(h);
    return true;
}

bool complete_swap(zum_handle *h, const char *fn, const char *name,
                   const zu::journal::identity &reg, bool has_index) {
    const std::string pkgdir = package_dir(h, name);
    const std::string pkg_new = package_dir(h, zu::update::new_name(name));
    const std::string pkg_old = package_dir(h, zu::update::old_name(name));
    if (zu::journal::identity_of(pkgdir) != reg) {
        // With reg at neither name there is nothing to swap in, so this stops before the installed
        // version is touched.
        if (zu::journal::identity_of(pkg_new) != reg) {
            zlog(LOG_LVL_ERROR, "%s: the new registration %s of %s is gone", fn, pkg_new.c_str(),
                 name);
            return false;
        }
        // This is the state after a crash between the two renames below: the old version sits at
        // pkg_old, the name is empty and pkg_new still holds reg. One rename finishes the swap.
        if (!present(pkgdir)) {
            if (!renamed(fn, pkg_new, pkgdir)) return false;
        } else if (!exchanged(pkg_new, pkgdir)) {
            // Only these two errors lead to the two renames; any other one ends the swap with both
            // directories where they were.
            if (errno != EINVAL && errno != ENOSYS) {
                zlog(LOG_LVL_ERROR, "%s: Failed to exchange %s and %s: %s", fn, pkg_new.c_str(),
                     pkgdir.c_str(), std::strerror(errno));
                return false;
            }
            // Without the exchange the name stands empty between two renames; a crash
            // there is finished by the branch above.
            zum_zuf_rmdir(pkg_old.c_str());
            // pkg_old was cleared first because a directory cannot be renamed over one that is not
            // empty.
            if (!renamed(fn, pkgdir, pkg_old) || !renamed(fn, pkg_new, pkgdir)) return false;
        }
    }
    const std::string index = file_index(h, name);
    const std::string index_new = file_index(h, zu::update::new_name(name));
    if (has_index) {
        // Renaming over the old index replaces it at once.
        if (present(index_new) && !renamed(fn, index_new, index)) return false;
    } else {
        // The new version has no file index, so the old version's list must not stay under the
        // package's name.
        drop_index(fn, index);
    }
    // The names are synced before the old trees are deleted, so that a crash does not bring back a
    // name whose tree is already gone.
    sync_names(h);
    // What is left of the old version: after an exchange it sits at .NAME.new.
    zum_zuf_rmdir(pkg_new.c_str());
    zum_zuf_rmdir(pkg_old.c_str());
    drop_index(fn, file_index(h, zu::update::old_name(name)));
    return true;
}

bool complete_unregister(zum_handle *h, const char *fn, const char *name) {
    const std::string pkgdir = package_dir(h, name);
    const std::string pkg_old = package_dir(h, zu::update::old_name(name));
    // Read once, before the rename changes the answer. On a repeat after that rename it is false:
    // the links and the rename are skipped, and only the index and the tree at pkg_old are left to
    // clear.
    const bool registered = present(pkgdir);
    if (registered) {
        const std::string list = pkgdir + "/link.txt";
        zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for link script %s\n", list.c_str());
        if (present(list)) {
            zlog(LOG_LVL_DEBUG, "zum_one_delete: Found link.txt, calling zum_zuf_links");
            // The link list lies inside the registration, so it is used before the directory is
            // renamed away. The result is only logged and does not hold up the removal.
            const int rc = zum_zuf_links(list.c_str(), 1, 0);
            zlog(LOG_LVL_DEBUG, "zum_one_delete: rc of zum_zuf_links: %d", rc);
        } else {
            zlog(LOG_LVL_DEBUG, "zum_one_delete: no link script found");
        }
    }
    // The index goes while the registration still stands, so a crash right after this leaves
    // pkgdir present and the next run repeats every step.
    drop_index(fn, file_index(h, name));
    if (registered) {
        zum_zuf_rmdir(pkg_old.c_str());
        if (!renamed(fn, pkgdir, pkg_old)) return false;
    }
    sync_names(h);
    // This also removes a tree left by an earlier run that stopped after its rename.
    zum_zuf_rmdir(pkg_old.c_str());
    return true;
}

} // namespace zu::txn
