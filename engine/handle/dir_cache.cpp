// Directories held open for one request, keyed by their path below the top of their tree:
// the system root, or a directory of the stage area the transactions keep backups in.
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

// Each held directory is an open descriptor; past this many in all trees they are all let
// go, and so are the other trees past this many.
constexpr std::size_t max_held = 256;
constexpr std::size_t max_areas = 4;

struct held_dir {
    unique_fd fd;
    bool closed = false; // only its owner (root or this user) may change what is in it
};

struct tree {
    held_dir top;
    std::map<std::string, held_dir, std::less<>> dirs;
};

struct dir_cache {
    bool open = false;
    std::string root; // the system root the system paths are below
    tree system;
    std::map<std::string, tree, std::less<>> areas; // by the real path of their top
};

dir_cache &cache() {
    static dir_cache c;
    return c;
}

bool closed(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// A tree whose top is the directory at the real path (links on the way followed, as open
// follows them); false when it cannot be opened.
bool open_top(const std::string &path, tree &t) {
    t.top.fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!t.top.fd || ::fstat(t.top.fd.get(), &st) != 0) return false;
    t.top.closed = closed(st);
    return true;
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

// The held directory at dir (a plain path below the top, "" for the top), reached from its
// parent when it is not held yet: 0 with out set, the errno a walk would fail with, or -1
// when it is not to be held.
int held(dir_cache &c, tree &t, std::string_view dir, const held_dir *&out) {
    if (dir.empty()) {
        out = &t.top;
        return t.top.fd ? 0 : -1;
    }
    if (auto it = t.dirs.find(dir); it != t.dirs.end()) {
        out = &it->second;
        return 0;
    }
    const std::size_t slash = dir.rfind('/');
    const held_dir *parent = nullptr;
    if (int err = held(c, t, dir.substr(0, slash), parent)) return err;
    if (!parent->closed) return -1;
    const std::string name(dir.substr(slash + 1));
    unique_fd fd(::openat(parent->fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Out of descriptors: those held go, and the walk answers.
    if (!fd && (errno == EMFILE || errno == ENFILE)) {
        forget_all_dirs();
        return -1;
    }
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)) return -1;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    std::size_t count = c.system.dirs.size();
    for (const auto &[top, area] : c.areas) count += area.dirs.size();
    if (count >= max_held) {
        c.system.dirs.clear();
        for (auto &[top, area] : c.areas) area.dirs.clear();
    }
    held_dir &d = t.dirs[std::string(dir)];
    d.fd = std::move(fd);
    d.closed = closed(st);
    out = &d;
    return 0;
}

int parent_in(dir_cache &c, tree &t, std::string_view path, held_parent &out) {
    if (!plain(path)) return -1;
    const std::size_t slash = path.rfind('/');
    const int saved = errno;
    const held_dir *d = nullptr;
    const int err = held(c, t, path.substr(0, slash), d);
    errno = saved;
    if (err) return err;
    out.dir = d->fd.get();
    out.leaf = path.substr(slash + 1);
    return 0;
}

} // namespace

dir_cache_scope::dir_cache_scope() {
    dir_cache &c = cache();
    if (c.open) return;
    c.open = true;
    c.root = zu::real_path("/");
    const int saved = errno;
    open_top(c.root, c.system);
    errno = saved;
    active_ = true;
}

dir_cache_scope::~dir_cache_scope() {
    if (active_) cache() = dir_cache{};
}

int held_parent_of(std::string_view path, held_parent &out) {
    dir_cache &c = cache();
    if (!c.open || zu::real_path("/") != c.root) return -1;
    return parent_in(c, c.system, path, out);
}

int held_parent_below(std::string_view top, std::string_view path, held_parent &out) {
    dir_cache &c = cache();
    if (!c.open || !plain(path)) return -1;
    auto it = c.areas.find(top);
    if (it == c.areas.end()) {
        if (c.areas.size() >= max_areas) c.areas.clear();
        tree t;
        const int saved = errno;
        const bool opened = open_top(std::string(top), t);
        errno = saved;
        if (!opened) return -1;
        it = c.areas.emplace(std::string(top), std::move(t)).first;
    }
    return parent_in(c, it->second, path, out);
}

void forget_dirs(std::string_view path) {
    dir_cache &c = cache();
    if (!c.open || c.system.dirs.empty()) return;
    auto &dirs = c.system.dirs;
    if (!plain(path)) {
        dirs.clear();
        return;
    }
    if (auto it = dirs.find(path); it != dirs.end()) dirs.erase(it);
    const std::string below = std::string(path) + '/';
    auto it = dirs.lower_bound(below);
    while (it != dirs.end() && it->first.compare(0, below.size(), below) == 0) it = dirs.erase(it);
}

void forget_all_dirs() {
    dir_cache &c = cache();
    c.system.dirs.clear();
    c.areas.clear();
}

} // namespace zu::fops
