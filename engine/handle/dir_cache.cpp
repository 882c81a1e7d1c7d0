// Directories of the system tree held open for one request, keyed by their system path.
#include "engine/handle/dir_cache.h"

#include <cerrno>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/paths.h"
#include "foundation/unique_fd.h"

namespace zu::fops {

namespace {

// Each held directory is an open descriptor; past this many they are all let go.
constexpr std::size_t max_held = 256;

struct held_dir {
    unique_fd fd;
    bool closed = false; // only its owner (root or this user) may change what is in it
};

struct dir_cache {
    bool open = false;
    std::string root; // the system root the paths are below
    held_dir top;
    std::map<std::string, held_dir, std::less<>> dirs;
};

dir_cache &cache() {
    static dir_cache c;
    return c;
}

bool closed(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// Whether every component of path (after its leading slash) is a name of its own.
bool plain(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') return false;
    for (std::size_t at = 1; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// The held directory at dir (a plain system path, "" for the root), reached from its
// parent when it is not held yet: 0 with out set, the errno a walk would fail with, or -1
// when it is not to be held.
int held(dir_cache &c, std::string_view dir, const held_dir *&out) {
    if (dir.empty()) {
        out = &c.top;
        return c.top.fd ? 0 : -1;
    }
    if (auto it = c.dirs.find(dir); it != c.dirs.end()) {
        out = &it->second;
        return 0;
    }
    const std::size_t slash = dir.rfind('/');
    const held_dir *parent = nullptr;
    if (int err = held(c, dir.substr(0, slash), parent)) return err;
    if (!parent->closed) return -1;
    const std::string name(dir.substr(slash + 1));
    unique_fd fd(::openat(parent->fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)) return -1;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (c.dirs.size() >= max_held) c.dirs.clear();
    held_dir &d = c.dirs[std::string(dir)];
    d.fd = std::move(fd);
    d.closed = closed(st);
    out = &d;
    return 0;
}

} // namespace

dir_cache_scope::dir_cache_scope() {
    dir_cache &c = cache();
    if (c.open) return;
    c.open = true;
    c.root = zu::real_path("/");
    c.top.fd.reset(::open(c.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    c.top.closed = c.top.fd && ::fstat(c.top.fd.get(), &st) == 0 && closed(st);
    active_ = true;
}

dir_cache_scope::~dir_cache_scope() {
    if (active_) cache() = dir_cache{};
}

int held_parent_of(std::string_view path, held_parent &out) {
    dir_cache &c = cache();
    if (!c.open || !plain(path) || zu::real_path("/") != c.root) return -1;
    const std::size_t slash = path.rfind('/');
    const int saved = errno;
    const held_dir *d = nullptr;
    const int err = held(c, path.substr(0, slash), d);
    errno = saved;
    if (err) return err;
    out.dir = d->fd.get();
    out.leaf = path.substr(slash + 1);
    return 0;
}

void forget_dirs(std::string_view path) {
    dir_cache &c = cache();
    if (!c.open || c.dirs.empty()) return;
    if (!plain(path)) {
        c.dirs.clear();
        return;
    }
    if (auto it = c.dirs.find(path); it != c.dirs.end()) c.dirs.erase(it);
    const std::string below = std::string(path) + '/';
    auto it = c.dirs.lower_bound(below);
    while (it != c.dirs.end() && it->first.compare(0, below.size(), below) == 0)
        it = c.dirs.erase(it);
}

void forget_all_dirs() {
    cache().dirs.clear();
}

} // namespace zu::fops
