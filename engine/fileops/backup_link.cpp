// Backups by a second name of the same file, and their way back.
#include "engine/fileops/backup_link.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/temp_names.h"
#include "engine/handle/dir_cache.h"
#include "foundation/io.h"
#include "foundation/log.h"

namespace zu::fops {

namespace {

// The directory of base + path inside base (its ".." stop at base) and the backup's name.
int locate_backup(const std::string &base, const std::string &path, bool mkdirs, location &loc) {
    held_parent p;
    // A missing directory is made by the walk.
    if (const int err = held_parent_below(base, path, p); err > 0 && !mkdirs) {
        return err;
    } else if (err == 0) {
        loc.dir.reset(::fcntl(p.dir, F_DUPFD_CLOEXEC, 0));
        loc.leaf = std::string(p.leaf);
        return loc.dir ? 0 : errno;
    }
    anchor at;
    at.how = confine::in_root;
    at.dir.reset(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.dir) return errno;
    return locate(at, path, mkdirs, loc);
}

// Appends path to base/index.txt; 0 or errno (a short line is cut off again). The line is
// not flushed, as a copy's is not: a power cut during the step may keep the replacement of
// the file but lose its line, and the rollback would then not know the backup. A flush per
// file would cost more than the whole step; the gap is to be closed once for the step.
int list_backup(const std::string &base, const std::string &path) {
    unique_fd index(::open((base + "/index.txt").c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    struct stat st {};
    if (!index || ::fstat(index.get(), &st) != 0) return errno;
    if (!zu::write_all(index.get(), path + "\n")) {
        const int err = errno;
        [[maybe_unused]] int cut = ::ftruncate(index.get(), st.st_size);
        return err;
    }
    return index.close() ? 0 : EIO;
}

} // namespace

kept keep_in_backup(int dir, const std::string &name, const struct stat &st,
                    const std::string &path, const std::string &base) {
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
    // No flush per file: the link and the replacement or removal of the original that
    // follows are directory changes of one file system, committed by its journal in the
    // order they were made; the file's data is on disk since its own commit point.
    if (::linkat(dir, name.c_str(), loc.dir.get(), loc.leaf.c_str(), 0) != 0) return kept::copy;
    // Listed only once it is there, as a copy is: a listed backup is always whole.
    if (list_backup(base, path) != 0) {
        ::unlinkat(loc.dir.get(), loc.leaf.c_str(), 0);
        return kept::copy;
    }
    zlog(LOG_LVL_DEBUG, "Linked %s into the backup area %s", path.c_str(), base.c_str());
    return kept::linked;
}

bool restore_linked(const std::string &base, const std::string &path) {
    location from;
    struct stat st {};
    if (locate_backup(base, path, false, from) != 0 ||
        ::fstatat(from.dir.get(), from.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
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
        const std::string temp = temp_name(attempt);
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
