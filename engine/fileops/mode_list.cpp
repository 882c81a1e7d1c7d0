// The mode list of a package (perm.txt): a path and the octal permission bits it gets.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/handle/dir_cache.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using namespace zu::fops;

constexpr long max_mode = 07777;

// The octal mode, or errno (0 when characters are left over, as strtol leaves it).
bool parse_mode(const std::string &text, mode_t &mode, int &err) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 8);
    err = errno;
    if (*end != '\0' || err != 0) return false;
    // Bits beyond the permission bits, or a sign, are no mode of a file.
    if (v < 0 || v > max_mode) {
        err = ERANGE;
        return false;
    }
    mode = static_cast<mode_t>(v);
    return true;
}

// 0 or errno. The last component is never followed: a link keeps its target's mode.
int set_mode(const std::string &file, mode_t mode) {
    anchor at;
    if (!system_anchor(file, at)) return errno;
    location loc;
    if (int err = locate(at, file, false, loc)) return err;
    if (fchmodat(loc.dir.get(), loc.leaf.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // A directory that others may now write is no longer to be held.
    forget_dirs(file);
    return 0;
}

int apply_perms(const char *path, const std::function<bool(const std::string &)> *wanted) {
    zu::unique_file fp = path ? open_list(AT_FDCWD, path) : nullptr;
    if (!fp) {
        zlog(LOG_LVL_ERROR, "zum_zuf_perms: Failed to open perm file %s", path ? path : "(null)");
        return -1;
    }
    int result = 0;
    std::string text;
    bool too_long = false;
    std::vector<std::string> f;
    for (int no = 1; read_line(fp.get(), list_line_limit, text, too_long); ++no) {
        if (text.empty() && !too_long) {
            zlog(LOG_LVL_DEBUG, "zum_zuf_perms: Skipping empty line no %d in %s", no, path);
            continue;
        }
        line_fault fault = too_long ? line_fault::too_long : split_fields(text, 2, f);
        if (fault != line_fault::none) {
            zlog(LOG_LVL_ERROR, "zum_zuf_perms: Line no %d in %s %s, skipping", no, path,
                 fault_text(fault));
            continue;
        }
        const std::string &file = f[0], &mode_text = f[1];
        if (!file.empty()) zlog(LOG_LVL_DEBUG, "zum_zuf_perms: Got file %s", file.c_str());
        if (!mode_text.empty())
            zlog(LOG_LVL_DEBUG, "zum_zuf_perms: Got mode %s", mode_text.c_str());
        zlog(LOG_LVL_DEBUG, "zum_zuf_perms: line was parsed as: file=<%s>,mode=<%s>", file.c_str(),
             mode_text.c_str());
        if (file.empty() || mode_text.empty()) {
            zlog(LOG_LVL_DEBUG,
                 "zum_zuf_perms: Skipping entry, file or mode not properly specified");
            continue;
        }
        if (wanted && !(*wanted)(file)) continue;
        zlog(LOG_LVL_DEBUG, "zum_zuf_perms: Will set mode of %s to %s", file.c_str(),
             mode_text.c_str());
        mode_t mode = 0;
        int err = 0;
        if (!parse_mode(mode_text, mode, err)) {
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_perms: Failed to convert mode %s for %s to something meaningful: %s",
                 mode_text.c_str(), file.c_str(), err_text(err).c_str());
            continue;
        }
        err = set_mode(file, mode);
        result = err ? -1 : 0;
        if (err)
            zlog(LOG_LVL_ERROR, "zum_zuf_perms: Failed to set mode of %s to %s: %s", file.c_str(),
                 mode_text.c_str(), err_text(err).c_str());
    }
    return result;
}

} // namespace

namespace zu::fops {

int apply_mode_list(const char *path, const std::function<bool(const std::string &)> &wanted) {
    return zu::c_boundary(-1, [&] { return apply_perms(path, &wanted); });
}

void drop_set_id(int dir, const char *name, const char *shown) {
    constexpr mode_t set_id = S_ISUID | S_ISGID;
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & set_id))
        return;
    int err = 0;
    // Through the file itself, so that nothing swapped in at the name meanwhile is changed.
    unique_fd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd) {
        struct stat now {};
        if (fstat(fd.get(), &now) != 0)
            err = errno;
        else if (S_ISREG(now.st_mode) && fchmod(fd.get(), now.st_mode & 07777 & ~set_id) != 0)
            err = errno;
    } else if (fchmodat(dir, name, st.st_mode & 07777 & ~set_id, AT_SYMLINK_NOFOLLOW) != 0) {
        // A file this user may not read (mode 4111) is changed by name, never through a link.
        err = errno;
    }
    if (err)
        zlog(LOG_LVL_WARNING, "Failed to clear the set-ID bits of %s: %s", shown,
             err_text(err).c_str());
}

} // namespace zu::fops

extern "C" int zum_zuf_perms(const char *path) {
    return zu::c_boundary(-1, [&] { return apply_perms(path, nullptr); });
}
