// One installed directory, made, given its mode or removed inside the system root.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/handle/dir_cache.h"

namespace zu::sys {

using namespace zu::fops;

namespace {

// The directory holding path and its last name, which must be a name of its own ("/" and
// a path ending in "." or ".." are not). 0 or errno.
int parent_of(const char *path, location &loc) {
    if (!path) return EINVAL;
    anchor at;
    if (!system_anchor(path, at)) return errno;
    if (int err = locate(at, path, false, loc)) return err;
    if (loc.leaf == "." || loc.leaf == "..") return EINVAL;
    return 0;
}

} // namespace

int make_dir(const char *path, mode_t mode) {
    location loc;
    if (int err = parent_of(path, loc)) return err;
    warn_if_others_write(loc.dir.get(), path);
    return ::mkdirat(loc.dir.get(), loc.leaf.c_str(), mode) == 0 ? 0 : errno;
}

int set_dir_mode(const char *path, mode_t mode) {
    location loc;
    if (int err = parent_of(path, loc)) return err;
    unique_fd fd(
        ::openat(loc.dir.get(), loc.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    // Who may write it decides whether what is below it may be held.
    forget_dirs(path);
    return ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
}

int remove_dir(const char *path) {
    location loc;
    if (int err = parent_of(path, loc)) return err;
    struct stat st {};
    if (::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::unlinkat(loc.dir.get(), loc.leaf.c_str(), AT_REMOVEDIR) == 0) {
        forget_dirs(path);
        return 0;
    }
    // Some file systems say EEXIST for a directory that is not empty.
    return errno == EEXIST ? ENOTEMPTY : errno;
}

} // namespace zu::sys
