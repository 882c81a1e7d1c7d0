// One installed path, reached inside the system root.
#include "engine/fileops/system_path.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "engine/handle/dir_cache.h"

namespace zu::sys {

using namespace zu::fops;

namespace {

// The directory the request holds for path's parent and path's last name, or the error a
// walk would end with (err, as held_parent_of gives it).
struct held {
    // Must stay declared before err: members are initialised in this order, and held_parent_of
    // fills parent while err is being initialised.
    held_parent parent;
    std::string leaf;
    // Three outcomes: 0 means dir() and leaf can be used, a positive errno is final and returned
    // by the callers, and a negative value means nothing is held, so the caller walks the path
    // from its anchor.
    int err = -1;
    explicit held(const char *path) : err(held_parent_of(path, parent)) {
        if (err == 0) leaf = parent.leaf;
    }
    explicit operator bool() const { return err == 0; }
    int dir() const { return parent.dir; }
};

} // namespace

int stat_path(const char *path, struct stat &st) {
    if (!path) return EINVAL;
    // A link at the end is for the walk to follow.
    if (held h(path); h.err > 0) {
        return h.err;
    } else if (h) {
        if (::fstatat(h.dir(), h.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        // Anything but a link is answered already. For a link, control falls through to the walk,
        // whose fstat overwrites the link's status in st.
        if (!S_ISLNK(st.st_mode)) return 0;
    }
    anchor at;
    if (!system_anchor(path, at)) return errno;
    // O_PATH asks for no access to the file's contents, so a file this user may not read can still
    // be examined and a device or FIFO is not really opened.
    unique_fd fd = open_in(at, path, O_PATH);
    if (!fd) return errno;
    return ::fstat(fd.get(), &st) == 0 ? 0 : errno;
}

int lstat_path(const char *path, struct stat &st) {
    if (!path) return EINVAL;
    // Unlike stat_path, a held parent settles the matter here even when the leaf is a link,
    // because the link's own status is what is wanted.
    if (held h(path); h.err > 0)
        return h.err;
    else if (h)
        return ::fstatat(h.dir(), h.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    anchor at;
    if (!system_anchor(path, at)) return errno;
    location loc;
    if (int err = locate(at, path, false, loc)) return err;
    return ::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int read_link(const char *path, std::string &target) {
    if (!path) return EINVAL;
    // Kept in scope for the whole function, as is loc below, because readlinkat uses the directory
    // and leaf of whichever was filled.
    const held h(path);
    if (h.err > 0) return h.err;
    location loc;
    if (!h) {
        anchor at;
        if (!system_anchor(path, at)) return errno;
        if (int err = locate(at, path, false, loc)) return err;
    }
    char buf[4096];
    const ssize_t n = ::readlinkat(h ? h.dir() : loc.dir.get(),
                                   h ? h.leaf.c_str() : loc.leaf.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    // readlinkat cuts a long target without an error, so a full buffer may be a truncated one. The
    // longest target accepted is therefore 4095 bytes; target is left untouched on failure.
    if (static_cast<std::size_t>(n) == sizeof buf) return ENAMETOOLONG;
    target.assign(buf, static_cast<std::size_t>(n));
    return 0;
}

int make_link(const char *target, const char *path) {
    if (!target || !path) return EINVAL;
    const held h(path);
    if (h.err > 0) return h.err;
    location loc;
    if (!h) {
        anchor at;
        if (!system_anchor(path, at)) return errno;
        if (int err = locate(at, path, false, loc)) return err;
    }
    // The descriptor is only borrowed: when it comes from loc, loc must outlive the symlinkat
    // call.
    const int dir = h ? h.dir() : loc.dir.get();
    warn_if_others_write(dir, path);
    // The target is stored as text and not checked, so the link may dangle; an existing name makes
    // symlinkat fail with EEXIST.
    return ::symlinkat(target, dir, h ? h.leaf.c_str() : loc.leaf.c_str()) == 0 ? 0 : errno;
}

bool exists(const char *path) {
    struct stat st {};
    // Every error reads as false, so a dangling link or a directory that may not be searched looks
    // the same as a missing path.
    return stat_path(path, st) == 0;
}

bool sha1(const char *path, std::string &hex) {
    if (!path) return false;
    anchor at;
    if (!system_anchor(path, at)) return false;
    unique_fd fd = open_file_in(at, path);
    return fd && sha1_fd(fd.get(), hex);
}

int remove(const char *path) {
    if (!path) return EINVAL;
    if (held h(path); h.err > 0) {
        return h.err;
    } else if (h) {
        // Must come before the unlink: another hard link to the same file would otherwise keep its
        // set-ID bits. A failure here is only logged, and the removal still goes on.
        drop_set_id(h.dir(), h.leaf.c_str(), path);
        return ::unlinkat(h.dir(), h.leaf.c_str(), 0) == 0 ? 0 : errno;
    }
    anchor at;
    if (!system_anchor(path, at)) return errno;
    location loc;
    if (int err = locate(at, path, false, loc)) return err;
    // These leaves are no entry of their own that could be unlinked, so they are refused before
    // drop_set_id or unlinkat sees them.
    if (loc.leaf == "." || loc.leaf == "..") return EISDIR;
    drop_set_id(loc.dir.get(), loc.leaf.c_str(), path);
    return ::unlinkat(loc.dir.get(), loc.leaf.c_str(), 0) == 0 ? 0 : errno;
}

} // namespace zu::sys
