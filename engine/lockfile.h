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

// Whether name in dir (never followed) still names the file open on fd.
inline bool path_names(int dir, const std::string &name, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 &&
           ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named);
}

// The lock file name in dir, opened for writing: never through a link, and only a plain
// file that has no other name, so that a link or a hard link planted in the inventory
// cannot turn the process id we write into a write to another file. -1 with errno.
inline int open_lock_file(int dir, const std::string &name) {
    int f =
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (f < 0) return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(f, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_nlink > 1)
        err = EMLINK;
    if (err) {
        ::close(f);
        errno = err;
        return -1;
    }
    return f;
}

// Takes the lock on name in the directory dir without waiting and stores the descriptor
// that holds it in fd. pause runs after each open and before its lock attempt.
template <typename Pause = no_pause>
status acquire(int dir, const std::string &name, int &fd, Pause pause = {}) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        int f = open_lock_file(dir, name);
        if (f < 0) return status::open_failed;
        pause();
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(f, F_OFD_SETLK, &whole) != 0) {
            ::close(f);
            return status::busy;
        }
        if (path_names(dir, name, f)) {
            fd = f;
            return status::held;
        }
        // Locked a file that its holder removed after we opened it: it guards nothing.
        ::close(f);
    }
    return status::busy;
}

// Removes the lock file while its lock is still held on fd. A name that names another
// file (or none) is left alone: ours is gone already and the name may be another holder's.
// 0, or -1 with errno when the file cannot be removed.
inline int remove_held(int dir, const std::string &name, int fd) {
    if (!path_names(dir, name, fd)) return 0;
    return ::unlinkat(dir, name.c_str(), 0);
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
int release(int dir, const std::string &name, int &fd, Pause pause = {}) {
    if (remove_held(dir, name, fd) != 0) return -1;
    pause();
    drop(fd);
    return 0;
}

// The directory of a lock file path, for the callers that name the lock by a path.
struct lock_place {
    int dir = -1;
    std::string name;
    explicit lock_place(const std::string &path) {
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        dir = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~lock_place() {
        if (dir >= 0) ::close(dir);
    }
    lock_place(const lock_place &) = delete;
    lock_place &operator=(const lock_place &) = delete;
};

template <typename Pause = no_pause>
status acquire(const std::string &path, int &fd, Pause pause = {}) {
    lock_place at(path);
    if (at.dir < 0) return status::open_failed;
    return acquire(at.dir, at.name, fd, pause);
}

inline int remove_held(const std::string &path, int fd) {
    lock_place at(path);
    if (at.dir < 0) return -1;
    return remove_held(at.dir, at.name, fd);
}

template <typename Pause = no_pause>
int release(const std::string &path, int &fd, Pause pause = {}) {
    lock_place at(path);
    if (at.dir < 0) return -1;
    return release(at.dir, at.name, fd, pause);
}

} // namespace zu::lockfile

#endif
