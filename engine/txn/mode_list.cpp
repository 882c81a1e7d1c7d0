// Judging a package's mode list against what the package installs, and applying it to what
// the package wrote. An entry naming a file of the system would change it (a set-user-ID
// bit on a program of no package, a world-writable /etc), so such a package is refused while
// nothing of it has been written yet; a file of the package that the user chose to keep as
// it was on the system is passed over when the list is applied.
#include "engine/txn/mode_list.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/package_file/names.h"
#include "engine/txn/forks.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

using namespace zu::fops;

// Whether path is absolute and written plainly: no empty, "." or ".." component and no
// trailing "/", so that it names one place on the system and one in the data fork.
bool plain_absolute(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') return false;
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// What the data fork holds at path, reached through directories only (a link of the payload
// on the way would lead elsewhere).
enum class fork_kind { none, directory, other };
fork_kind in_fork(const std::string &new_dir, std::string_view path) {
    std::string at = new_dir + "/data";
    mode_t kind = S_IFDIR;
    while (!path.empty()) {
        if (!S_ISDIR(kind)) return fork_kind::none;
        path.remove_prefix(1);
        const std::size_t slash = path.find('/');
        at += '/';
        at += path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return fork_kind::none;
        kind = st.st_mode;
    }
    return S_ISDIR(kind) ? fork_kind::directory : fork_kind::other;
}

// The mode as the list's applier reads it; false for what it would not apply.
bool parse_mode(const std::string &text, mode_t &mode) {
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 8);
    if (*end != '\0' || errno != 0 || v < 0 || v > 07777) return false;
    mode = static_cast<mode_t>(v);
    return true;
}

// Whether a directory of the data fork may get mode: the install creates it, or it is
// already so (an update whose earlier version created it). A directory of the system that
// the package merely passes through (/usr, /etc) is not the package's.
bool own_directory(const std::string &path, mode_t mode,
                   const std::unordered_set<std::string_view> &made) {
    // Made by this unpacking: not on the system before it.
    if (made.contains(path)) return true;
    struct stat st {};
    const int err = zu::sys::stat_path(path.c_str(), st);
    if (err == ENOENT) return true;
    return err == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == mode;
}

} // namespace

int check_mode_list(const char *new_dir, char *const *data, char *const *info,
                    const std::vector<std::string> *made_dirs) {
    if (!new_dir || !has_entry(info, "/perm.txt")) return 0;
    const std::string dir = new_dir;
    const std::string list = dir + "/info/perm.txt";
    zu::unique_file fp = open_list(AT_FDCWD, list.c_str());
    if (!fp) {
        zlog(LOG_LVL_ERROR, "zum_chk_all_files: Failed to open the mode list %s: %s", list.c_str(),
             err_text(errno).c_str());
        return -1;
    }
    std::unordered_set<std::string_view> files;
    for (char *const *p = data; p && *p; ++p) files.insert(*p);
    std::unordered_set<std::string_view> made;
    if (made_dirs) made.insert(made_dirs->begin(), made_dirs->end());

    int refused = 0;
    std::string text;
    bool too_long = false;
    std::vector<std::string> f;
    while (read_line(fp.get(), list_line_limit, text, too_long)) {
        // Lines the applier skips change nothing.
        if (too_long || text.empty() || split_fields(text, 2, f) != line_fault::none) continue;
        const std::string &file = f[0], &mode_text = f[1];
        mode_t mode = 0;
        if (file.empty() || mode_text.empty() || !parse_mode(mode_text, mode)) continue;
        if (files.contains(file)) continue;
        const bool directory = plain_absolute(file) && in_fork(dir, file) == fork_kind::directory;
        if (directory && own_directory(file, mode, made)) continue;
        const char *why = directory ? "a directory already on the system that is not a file "
                                      "of the package"
                                    : "which is not a file of the package";
        zlog(LOG_LVL_ERROR, "zum_chk_all_files: perm.txt sets the mode of %s to %s, %s",
             zu::zuf::printable(file).c_str(), zu::zuf::printable(mode_text).c_str(), why);
        ++refused;
    }
    return refused ? -1 : 0;
}

int apply_mode_list(const std::string &new_dir, char *const *written, char *const *data) {
    std::unordered_set<std::string_view> files, fork_files;
    for (char *const *p = written; p && *p; ++p) files.insert(*p);
    for (char *const *p = data; p && *p; ++p) fork_files.insert(*p);
    const auto wanted = [&](const std::string &file) {
        if (files.contains(file)) return true;
        // A data file written beside its path is in the fork's list, not in the stage.
        fork_kind kind = fork_files.contains(file) ? fork_kind::other : fork_kind::none;
        if (kind == fork_kind::none && plain_absolute(file)) kind = in_fork(new_dir, file);
        if (kind == fork_kind::directory) return true;
        // The user kept the file that was on the system; its mode is the user's, not ours.
        if (kind == fork_kind::other)
            zlog(LOG_LVL_INFO, "keeping the mode of %s, which was left in place",
                 zu::zuf::printable(file).c_str());
        else
            zlog(LOG_LVL_ERROR, "perm.txt sets the mode of %s, which is not a file of the package",
                 zu::zuf::printable(file).c_str());
        return false;
    };
    return zu::fops::apply_mode_list((new_dir + "/info/perm.txt").c_str(), wanted);
}

} // namespace zu::txn
