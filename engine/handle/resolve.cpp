// Path resolution inside a directory tree, one component at a time on descriptors, and the
// inventory's paths below the system root without any link.
#include "engine/handle/resolve.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/handle/dir_cache.h"
#include "engine/paths.h"
#include "foundation/c_boundary.h"

namespace zu::fops {

namespace {

// Linux gives up after 40 links in one resolution; so do we.
constexpr int max_links = 40;

// Puts the components of text before those still to be walked; "" and "." mean nothing.
void push_front(std::deque<std::string> &rest, std::string_view text) {
    // The parts are gathered in order and then pushed in reverse, because each push lands at the
    // front: "a/./b" before a waiting "c" gives a, b, c. ".." is kept for the walk to handle.
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        std::size_t slash = text.find('/');
        std::string_view part = text.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.emplace_front(*it);
}

bool read_link(int fd, std::string &target) {
    std::string buf(PATH_MAX, '\0');
    // The empty name makes readlinkat read the link that fd itself refers to, so the target comes
    // from the very link whose owner was checked, even if its name was replaced meanwhile.
    ssize_t n = readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return false;
    // A full buffer may hold a cut target, which would lead somewhere else.
    if (static_cast<std::size_t>(n) >= buf.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    buf.resize(static_cast<std::size_t>(n));
    target = std::move(buf);
    return true;
}

unique_fd dup_fd(int fd) {
    return unique_fd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// Whether the walk may follow the link st describes; errno for one it may not.
int link_refused(const dir_chain &from, const struct stat &st) {
    if (from.follow == links::none) return ELOOP;
    const uid_t owner = st.st_uid;
    // A link is followed only if root, this user or the owner of the chain's first directory made
    // it; another user's link could steer the walk.
    if (owner == 0 || owner == ::geteuid() || owner == from.owner) return 0;
    return EACCES;
}

} // namespace

// Starts a chain at a duplicate of the anchor's descriptor, so the anchor stays usable. The owner
// recorded here is the one link_refused compares with.
bool chain_from(const anchor &at, dir_chain &out) {
    out.fds.clear();
    out.how = at.how;
    out.follow = at.follow;
    unique_fd fd = dup_fd(at.dir.get());
    if (!fd) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return false;
    out.owner = st.st_uid;
    out.fds.push_back(std::move(fd));
    return true;
}

// The current position is the first out.kept descriptors of from, followed by out.added. from is
// not changed, so a failed walk costs the caller nothing and commit applies a successful one.
// Returns 0 or an errno; a leaf of "." means the directory reached is itself the result.
int walk(const dir_chain &from, std::string_view path, bool mkdirs, bool follow_last,
         walk_result &out) {
    out.kept = from.fds.size();
    out.added.clear();
    out.leaf.assign(1, '.');
    auto restart = [&]() {
        out.kept = 1;
        out.added.clear();
    };
    if (!path.empty() && path.front() == '/') {
        if (from.how == confine::beneath) return EXDEV;
        restart();
    }
    std::deque<std::string> rest;
    push_front(rest, path);
    int links = 0;

    while (!rest.empty()) {
        std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == "..") {
            // ".." drops the last descriptor instead of asking the kernel for the parent, so a
            // directory moved during the walk cannot lead out of the tree. At the top, beneath
            // fails, while in_root stays where it is, as "/.." does.
            if (!out.added.empty())
                out.added.pop_back();
            else if (out.kept > 1)
                --out.kept;
            else if (from.how == confine::beneath)
                return EXDEV;
            continue;
        }
        const bool last = rest.empty();
        // The last name is handed back unopened: it may be missing or be a link, and the caller
        // decides what that means.
        if (last && !follow_last) {
            out.leaf = std::move(name);
            return 0;
        }
        int top = out.top(from);
        // O_PATH with O_NOFOLLOW opens a link itself, so the checks below judge the object held
        // and not whatever its name refers to later.
        unique_fd fd(openat(top, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd && errno == ENOENT && mkdirs) {
            // EEXIST means another process made the name first; it is opened and checked like any
            // other.
            if (mkdirat(top, name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
            fd.reset(openat(top, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd) return errno;
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return errno;
        if (S_ISLNK(st.st_mode)) {
            if (int err = link_refused(from, st)) return err;
            // The count runs over the whole walk, so links that point at each other end here.
            if (++links > max_links) return ELOOP;
            std::string target;
            if (!read_link(fd.get(), target)) return errno;
            if (target.empty()) return ENOENT;
            // An absolute target starts again at the chain's first directory, not at the process's
            // root, so "/usr" in a link stays inside the tree.
            if (target.front() == '/') {
                if (from.how == confine::beneath) return EXDEV;
                restart();
            }
            // With "lib/x" and lib pointing to "usr/lib", the walk goes on with usr, lib, x from
            // the directory that holds the link.
            push_front(rest, target);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            out.added.push_back(std::move(fd));
            continue;
        }
        // Something that is not a directory may only end the path; leaf then names it within its
        // parent.
        if (!last) return ENOTDIR;
        out.leaf = std::move(name);
        return 0;
    }
    return 0;
}

// r must come from a walk of this same chain, since r.kept counts its descriptors. Walking "../x"
// to a directory from a chain of three keeps two and adds one.
void commit(dir_chain &chain, walk_result &&r) {
    chain.fds.resize(r.kept);
    for (auto &fd : r.added) chain.fds.push_back(std::move(fd));
    r.added.clear();
}

// An absolute path is resolved with the system root as its "/", a relative one below the working
// directory, which it may not leave. out.follow is left to the caller.
bool system_anchor(std::string_view path, anchor &out) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::string dir = absolute ? zu::real_path("/") : std::string(".");
    out.dir.reset(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    out.how = absolute ? confine::in_root : confine::beneath;
    out.system = absolute;
    return static_cast<bool>(out.dir);
}

namespace {

// The directory a request holds for the parent of a system path, as held_parent_of.
int held_parent_in(const anchor &at, std::string_view path, held_parent &out) {
    // The held directories stand for a walk from the system root under the trusted link rule; any
    // other anchor has to walk.
    if (!at.system || at.how != confine::in_root || at.follow != links::trusted) return -1;
    return held_parent_of(path, out);
}

int walk_from_anchor(const anchor &at, std::string_view path, bool mkdirs, bool follow_last,
                     location &out) {
    held_parent p;
    // A missing directory is made by the walk.
    if (const int err = follow_last ? -1 : held_parent_in(at, path, p); err > 0 && !mkdirs) {
        return err;
    } else if (err == 0) {
        // The cache owns p.dir and may let it go at any time, so the location gets a descriptor of
        // its own.
        out.dir = dup_fd(p.dir);
        if (!out.dir) return errno;
        out.leaf = std::string(p.leaf);
        return 0;
    }
    dir_chain chain;
    if (!chain_from(at, chain)) return errno;
    walk_result r;
    if (int err = walk(chain, path, mkdirs, follow_last, r)) return err;
    // The deepest directory reached is the last one added or, without any, the last one kept. The
    // chain is local, so its descriptor can be moved out.
    out.dir = r.added.empty() ? std::move(chain.fds[r.kept - 1]) : std::move(r.added.back());
    out.leaf = std::move(r.leaf);
    return 0;
}

} // namespace

// mkdirs makes the missing parents, not the last name, which is neither followed nor required to
// exist.
int locate(const anchor &at, std::string_view path, bool mkdirs, location &out) {
    return walk_from_anchor(at, path, mkdirs, false, out);
}

// Links at the end are followed by the walk and not by the kernel, so they pass the owner check
// too. The file must exist, and flags must not ask for creation, as no mode is passed on.
unique_fd open_in(const anchor &at, std::string_view path, int flags) {
    held_parent p;
    if (const int err = held_parent_in(at, path, p); err > 0) {
        errno = err;
        return unique_fd();
    } else if (err == 0) {
        // A link at the end is for the walk to follow.
        const std::string leaf(p.leaf);
        struct stat st;
        // A missing file ends here with the errno of fstatat; a walk would find nothing either.
        if (fstatat(p.dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unique_fd();
        if (!S_ISLNK(st.st_mode))
            return unique_fd(openat(p.dir, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    }
    location loc;
    if (int err = walk_from_anchor(at, path, false, true, loc)) {
        errno = err;
        return unique_fd();
    }
    return unique_fd(openat(loc.dir.get(), loc.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
}

// The type is checked before the open because opening a device or a FIFO can itself act or block.
// O_NONBLOCK keeps a FIFO put there in between from blocking the open.
unique_fd open_file_in(const anchor &at, std::string_view path) {
    held_parent p;
    if (const int err = held_parent_in(at, path, p); err > 0) {
        errno = err;
        return unique_fd();
    } else if (err == 0) {
        const std::string leaf(p.leaf);
        struct stat st;
        if (fstatat(p.dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unique_fd();
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return unique_fd();
            }
            return unique_fd(
                openat(p.dir, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    location loc;
    if (int err = walk_from_anchor(at, path, false, true, loc)) {
        errno = err;
        return unique_fd();
    }
    struct stat st;
    if (fstatat(loc.dir.get(), loc.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unique_fd();
    // The walk has already resolved the links, so a link found here appeared afterwards and is
    // refused with EINVAL.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return unique_fd();
    }
    return unique_fd(
        openat(loc.dir.get(), loc.leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

// Follows the same rules as the openat2 call in open_beneath: no link anywhere and no way out of
// dir. locate leaves the last name unopened, so O_CREAT can still make it.
unique_fd open_beneath_by_walk(int dir, std::string_view rel, int flags, mode_t mode) {
    anchor at;
    at.dir = dup_fd(dir);
    at.how = confine::beneath;
    at.follow = links::none;
    if (!at.dir) return unique_fd();
    location loc;
    if (int err = locate(at, rel, false, loc)) {
        errno = err;
        return unique_fd();
    }
    unique_fd fd(openat(loc.dir.get(), loc.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    struct stat st {};
    // O_PATH opens a link itself; openat2 refuses it, and so do we.
    if (fd && (flags & O_PATH) && fstat(fd.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return unique_fd();
    }
    return fd;
}

unique_fd open_beneath(int dir, std::string_view rel, int flags, mode_t mode) {
    // Cleared at the first ENOSYS, so later calls go straight to the walk.
    static bool kernel_has_openat2 = true;
    if (kernel_has_openat2) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        // openat2 fails with EINVAL when a mode is given without creation. O_TMPFILE includes the
        // O_DIRECTORY bit, hence the comparison with the whole mask.
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        // An empty rel means dir itself, but the kernel answers an empty path with ENOENT.
        const std::string path = rel.empty() ? std::string(".") : std::string(rel);
        const long fd = syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        if (fd >= 0) return unique_fd(static_cast<int>(fd));
        // Any other error is the kernel's answer about the path, and walking would not change it.
        if (errno != ENOSYS) return unique_fd();
        kernel_has_openat2 = false;
    }
    return open_beneath_by_walk(dir, rel, flags, mode);
}

// With the root "/mnt", "/mnt/var/x" gives the base "/mnt" and the rest "var/x". "/mnt2/x" only
// shares the letters, so its base is "/" and its rest "mnt2/x". Links within the base are followed
// by the plain open; those in rest are left to the callers, which refuse them.
bool split_real(std::string_view path, unique_fd &base, std::string &rest) {
    std::string top;
    if (path.empty() || path.front() != '/') {
        top = ".";
    } else {
        const std::string_view root = zum_sysroot();
        const bool in_root = !root.empty() && path.substr(0, root.size()) == root &&
                             (path.size() == root.size() || path[root.size()] == '/');
        top = in_root ? std::string(root) : std::string("/");
        if (in_root) path.remove_prefix(root.size());
    }
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    rest = std::string(path);
    base.reset(open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return static_cast<bool>(base);
}

unique_fd open_real(std::string_view path, int flags, mode_t mode) {
    unique_fd base;
    std::string rest;
    if (!split_real(path, base, rest)) return unique_fd();
    return open_beneath(base.get(), rest, flags, mode);
}

int locate_real(std::string_view path, location &out) {
    anchor at;
    std::string rest;
    if (!split_real(path, at.dir, rest)) return errno;
    at.how = confine::beneath;
    at.follow = links::none;
    return locate(at, rest, false, out);
}

// A link at the end is removed itself, not its target, and a directory is refused because no
// AT_REMOVEDIR is given. The errno is the return value.
int unlink_real(std::string_view path) {
    location at;
    if (int err = locate_real(path, at)) return err;
    return unlinkat(at.dir.get(), at.leaf.c_str(), 0) == 0 ? 0 : errno;
}

} // namespace zu::fops

// A nonzero mode makes the last directory if it is missing, but not its parents. The caller owns
// the descriptor returned; -1 leaves the reason in errno.
extern "C" int zum_open_real_dir(const char *real_path, int mode) {
    if (!real_path) {
        errno = EINVAL;
        return -1;
    }
    return zu::c_boundary(-1, [&] {
        if (mode) {
            zu::fops::location at;
            if (int err = zu::fops::locate_real(real_path, at)) {
                errno = err;
                return -1;
            }
            // An existing name passes here whatever it is; the open below fails unless it is a
            // directory reached without a link.
            if (::mkdirat(at.dir.get(), at.leaf.c_str(), static_cast<mode_t>(mode)) != 0 &&
                errno != EEXIST)
                return -1;
        }
        return zu::fops::open_real(real_path, O_RDONLY | O_DIRECTORY).release();
    });
}
