// The inventory lock file: an exclusive record lock owned by the open file description, and
// a file that is removed only while its lock is still held.
//
// Removing a lock file opens a window: a process that opened the file before the removal
// can lock it afterwards, while a third process creates and locks a new file at the same
// path. So a lock only counts once the path still names the locked file (device and inode);
// otherwise the file is let go and the one now at the path is tried. The holder removes the
// file before it drops the lock, so a late locker of the old file always sees it gone.
//
// The lock belongs to the open file description (F_OFD_SETLK), not to the process: a second
// handle in the same process is refused like another process, and closing some other
// descriptor of the file never drops it. It conflicts with lockf() locks of other processes.
// A forked child shares it until the child closes the descriptor or runs another program
// (the descriptor is close-on-exec), so package scripts never carry it away.
// Header-only so that tests can drive the interleavings through the pause hook.
#ifndef ZUM_ENGINE_LOCKFILE_H
#define ZUM_ENGINE_LOCKFILE_H

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::lockfile {

enum class status { held, open_failed, busy };

// Each retry means that another process took and gave up the lock in between, so a few
// are plenty; the bound keeps a storm of lockers from spinning us forever.
inline constexpr int kMaxAttempts = 16;

struct no_pause {
    void operator()() const noexcept {}
};

inline bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the path still names the file open on fd.
inline bool path_names(const std::string &path, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(held, named);
}

// Takes the lock on path without waiting and stores the descriptor that holds it in fd.
// pause runs after each open and before its lock attempt.
template <typename Pause = no_pause>
status acquire(const std::string &path, int &fd, Pause pause = {}) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (f < 0) return status::open_failed;
        pause();
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(f, F_OFD_SETLK, &whole) != 0) {
            ::close(f);
            return status::busy;
        }
        if (path_names(path, f)) {
            fd = f;
            return status::held;
        }
        // Locked a file that its holder removed after we opened it: it guards nothing.
        ::close(f);
    }
    return status::busy;
}

// Removes the lock file while its lock is still held on fd. A path that names another file
// (or none) is left alone: ours is gone already and the path may be another holder's.
// 0, or -1 with errno when the file cannot be removed.
inline int remove_held(const std::string &path, int fd) {
    if (!path_names(path, fd)) return 0;
    return ::unlink(path.c_str());
}

// Drops the lock by closing its descriptor.
inline void drop(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Gives the lock up: the file goes first, then the lock, so nobody can lock the file after
// the holder let go and before it is removed. When the file cannot be removed the lock is
// kept and -1 comes back with errno. pause runs between the two steps.
template <typename Pause = no_pause>
int release(const std::string &path, int &fd, Pause pause = {}) {
    if (remove_held(path, fd) != 0) return -1;
    pause();
    drop(fd);
    return 0;
}

} // namespace zu::lockfile

#endif
