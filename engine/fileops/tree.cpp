// Directory trees: removal and disk usage on descriptors (so that a link, or a directory
// swapped for one, is never followed), and creation with missing ancestors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/handle/dir_cache.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zu::fops::unique_fd;

std::string child_path(const std::string &parent, const char *name) {
    while (*name == '/') ++name;
    return parent + (last_char_is(parent.c_str(), '/') ? "" : "/") + name;
}

// The names in a directory, read before anything in it changes.
void read_names(DIR *d, std::vector<std::string> &names) {
    while (const dirent *e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        names.emplace_back(e->d_name);
    }
}

// Opens the directory name in parent for reading its entries, never through a link.
zu::unique_dir open_tree_dir(int parent, const char *name) {
    unique_fd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return nullptr;
    zu::unique_dir d(fdopendir(fd.get()));
    if (d) fd.release();
    return d;
}

// The top path without trailing slashes, which would make the last component be followed.
std::string without_trailing_slashes(const char *path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

int remove_entry(int parent, const char *name, const std::string &shown) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return 0;
        zlog(LOG_LVL_ERROR, "can't stat '%s'", shown.c_str());
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parent, name, 0) != 0) {
            zlog(LOG_LVL_ERROR, "can't remove '%s'", shown.c_str());
            return -1;
        }
        return 0;
    }
    zu::unique_dir d = open_tree_dir(parent, name);
    if (!d) return -1;
    std::vector<std::string> names;
    read_names(d.get(), names);
    int rc = 0;
    for (const auto &n : names)
        if (remove_entry(dirfd(d.get()), n.c_str(), child_path(shown, n.c_str())) != 0) rc = -1;
    if (closedir(d.release()) != 0) {
        zlog(LOG_LVL_ERROR, "can't close '%s'", shown.c_str());
        return -1;
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        zlog(LOG_LVL_ERROR, "can't remove '%s'", shown.c_str());
        return -1;
    }
    return rc;
}

int measure_entry(int parent, const char *name, const std::string &shown, uint64_t &total) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return 0;
        zlog(LOG_LVL_ERROR, "can't stat '%s'", shown.c_str());
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        total += static_cast<uint64_t>(st.st_size);
        return 0;
    }
    zu::unique_dir d = open_tree_dir(parent, name);
    if (!d) return -1;
    int rc = 0;
    const int dfd = dirfd(d.get());
    while (const dirent *e = readdir(d.get())) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (measure_entry(dfd, e->d_name, child_path(shown, e->d_name), total) != 0) rc = -1;
    }
    if (closedir(d.release()) != 0) {
        zlog(LOG_LVL_ERROR, "can't close '%s'", shown.c_str());
        return -1;
    }
    return rc;
}

void make_dirs(const std::string &path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0 || errno != ENOENT) return;
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    std::string parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    if (parent.empty()) return;
    make_dirs(parent, 0755);
    mkdir(path.c_str(), mode);
}

} // namespace

extern "C" {

int zum_zuf_rmdir(const char *path) {
    if (!path) return -1;
    return zu::c_boundary(-1, [&] {
        std::string top = without_trailing_slashes(path);
        // Whatever a caller's path arithmetic went wrong, the whole system is never the tree.
        if (top == "/") {
            zlog(LOG_LVL_ERROR, "can't remove '%s'", path);
            return -1;
        }
        // What the request holds of the system tree may be in it.
        zu::fops::forget_all_dirs();
        // Reached without a link below the system root: stage and inventory directories
        // are removed through this, and one planted as a link must not empty its target.
        zu::fops::location at;
        if (int err = zu::fops::locate_real(top, at); err == 0 && at.leaf == ".") {
            return remove_entry(AT_FDCWD, top.c_str(), path); // the system root itself
        } else if (err) {
            if (err == ENOENT) return 0;
            zlog(LOG_LVL_ERROR, "can't stat '%s'", path);
            return -1;
        }
        return remove_entry(at.dir.get(), at.leaf.c_str(), path);
    });
}

int zum_zuf_dudir(const char *path, uint64_t *total) {
    if (!path || !total) return -1;
    return zu::c_boundary(-1, [&] {
        return measure_entry(AT_FDCWD, without_trailing_slashes(path).c_str(), path, *total);
    });
}

void zum_zuf_mkdir(char *path, int mode) {
    if (!path || !*path) return;
    std::size_t len = std::strlen(path);
    if (path[len - 1] == '/') path[len - 1] = '\0';
    if (!*path) return;
    zu::c_boundary_void([&] { make_dirs(path, static_cast<mode_t>(mode)); });
}

} // extern "C"
