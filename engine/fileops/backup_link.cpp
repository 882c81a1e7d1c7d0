// Backups by a second name of the same file, and their way back.
#include "engine/fileops/backup_link.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "foundation/io.h"
#include "foundation/log.h"

namespace zu::fops {

namespace {

// The directory of base + path inside base (its ".." stop at base) and the backup's name.
int locate_backup(const std::string &base, const std::string &path, bool mkdirs, location &loc) {
    anchor at;
    at.how = confine::in_root;
    at.dir.reset(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.dir) return errno;
    return locate(at, path, mkdirs, loc);
}

// Appends path to base/index.txt; the length it had before, or -1.
off_t list_backup(const std::string &base, const std::string &path, unique_fd &index) {
    index.reset(::open((base + "/index.txt").c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    struct stat st {};
    if (!index || ::fstat(index.get(), &st) != 0) return -1;
    if (!zu::write_all(index.get(), path + "\n")) {
        [[maybe_unused]] int cut = ::ftruncate(index.get(), st.st_size);
        return -1;
    }
    return st.st_size;
}

} // namespace

kept keep_in_backup(int dir, const std::string &name, const struct stat &st,
                    const std::string &path, const std::string &base, bool stay) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_ISUID | S_ISGID)) || has_dotdot(path))
        return kept::copy;
    std::string base_dir = base;
    zum_zuf_mkdir(base_dir.data(), 0755);
    location loc;
    struct stat area {
    }, taken{};
    if (locate_backup(base, path, true, loc) != 0 || ::fstat(loc.dir.get(), &area) != 0 ||
        area.st_dev != st.st_dev ||
        ::fstatat(loc.dir.get(), loc.leaf.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return kept::copy;
    // No flush per file: the link or rename and the replacement or removal of the original
    // that follows are directory changes of one file system, committed by its journal in
    // the order they were made; the file's data is on disk since its own commit point.
    // Listed before the file moves: a process killed in between leaves a listed backup that
    // is not there, which the rollback passes over, never a file gone without a backup.
    unique_fd index;
    const off_t before = list_backup(base, path, index);
    if (before < 0) return kept::copy;
    const int rc =
        stay ? ::linkat(dir, name.c_str(), loc.dir.get(), loc.leaf.c_str(), 0)
             : ::renameat2(dir, name.c_str(), loc.dir.get(), loc.leaf.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        // Not moved after all: the line goes again, and the caller copies.
        [[maybe_unused]] int cut = ::ftruncate(index.get(), before);
        return kept::copy;
    }
    zlog(LOG_LVL_DEBUG, "%s %s to the backup area %s", stay ? "Linked" : "Moved", path.c_str(),
         base.c_str());
    return kept::linked;
}

bool restore_linked(const std::string &base, const std::string &path) {
    location from;
    struct stat st {};
    if (int err = locate_backup(base, path, false, from);
        err == ENOENT ||
        (err == 0 && ::fstatat(from.dir.get(), from.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT)) {
        zlog(LOG_LVL_DEBUG, "zum_install_rollback: no backup of %s was made, it never left",
             path.c_str());
        return true;
    }
    if (from.leaf.empty() || !S_ISREG(st.st_mode)) return false;
    anchor at;
    if (!system_anchor(path, at)) return false;
    location to;
    struct stat dir_st {};
    if (locate(at, path, true, to) != 0 || ::fstat(to.dir.get(), &dir_st) != 0 ||
        dir_st.st_dev != st.st_dev)
        return false;
    // Put back by an earlier run: a rename between two names of one file would do nothing.
    struct stat now {};
    if (::fstatat(to.dir.get(), to.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev)
        return true;
    // A name of its own first, then one rename over what is there: a rollback cut off
    // midway leaves either the old or the restored file, and the backup.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp =
            ".zum-new." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        if (::linkat(from.dir.get(), from.leaf.c_str(), to.dir.get(), temp.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::renameat(to.dir.get(), temp.c_str(), to.dir.get(), to.leaf.c_str()) == 0) return true;
        ::unlinkat(to.dir.get(), temp.c_str(), 0);
        return false;
    }
    return false;
}

} // namespace zu::fops
