// The directories of a data fork as the payload gives them, made on the system and taken
// away again.
#include "engine/txn/package_dirs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/system_path.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

namespace {

// Adds the directories below the stage directory dir (open as fd), whose system path is
// sys, to out, each before the ones inside it.
void walk(int fd, const std::string &sys, std::vector<fork_dir> &out) {
    zu::unique_fd own(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    zu::unique_dir d(own ? ::fdopendir(own.get()) : nullptr);
    if (!d) return;
    own.release();
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        // A name with a line feed could not be recorded; the fork check refuses its files.
        if (name == "." || name == ".." || name.find('\n') != std::string::npos) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(::dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        const std::string path = sys + "/" + name;
        out.push_back({path, static_cast<mode_t>(st.st_mode & 07777)});
        zu::unique_fd sub(::openat(::dirfd(d.get()), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) walk(sub.get(), path, out);
    }
}

// Room for the files still to be written: the owner may always enter and write.
constexpr mode_t kMakingMode = 0700;

} // namespace

std::vector<fork_dir> data_dirs(const std::string &new_dir) {
    std::vector<fork_dir> out;
    zu::unique_fd top(
        ::open((new_dir + "/data").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top) walk(top.get(), "", out);
    return out;
}

std::vector<std::string> missing_dirs(const std::vector<fork_dir> &dirs) {
    std::vector<std::string> out;
    for (const fork_dir &d : dirs) {
        struct stat st {};
        if (zu::sys::lstat_path(d.path.c_str(), st) == ENOENT) out.push_back(d.path);
    }
    return out;
}

bool make_dirs(const char *fn, const std::vector<std::string> &made) {
    for (const std::string &path : made) {
        const int err = zu::sys::make_dir(path.c_str(), kMakingMode);
        if (err == 0) continue;
        zlog(LOG_LVL_ERROR, "%s: Failed to create the directory %s: %s", fn, path.c_str(),
             std::strerror(err));
        return false;
    }
    return true;
}

void set_made_modes(const char *fn, const std::vector<fork_dir> &dirs,
                    const std::vector<std::string> &made) {
    const std::unordered_set<std::string> new_ones(made.begin(), made.end());
    // Deepest first: a parent that shuts its owner out is closed after its children.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        if (!new_ones.contains(it->path)) continue;
        if (int err = zu::sys::set_dir_mode(it->path.c_str(), it->mode))
            zlog(LOG_LVL_WARNING, "%s: Failed to set the mode of the directory %s: %s", fn,
                 it->path.c_str(), std::strerror(err));
    }
}

void remove_empty_dirs(const std::vector<std::string> &dirs) {
    std::vector<std::string> order = dirs;
    // A directory's path is a prefix of its children's, so it sorts before them.
    std::sort(order.begin(), order.end(), std::greater<>());
    for (const std::string &path : order) {
        const int err = zu::sys::remove_dir(path.c_str());
        if (err == 0)
            zlog(LOG_LVL_DEBUG, "removed the empty directory %s", path.c_str());
        else if (err != ENOENT)
            zlog(LOG_LVL_DEBUG, "keeping the directory %s: %s", path.c_str(), std::strerror(err));
    }
}

} // namespace zu::txn
