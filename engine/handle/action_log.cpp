// The action log, a permanent history of what the transactions did, appended line by line.
#include "engine/actionlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/handle/resolve.h"
#include "engine/paths.h"
#include "foundation/c_boundary.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace {

std::string local_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The line for the action, without its newline; nothing (after the message) when the
// arguments do not make one.
std::optional<std::string> action_line(const std::string &stamp, int action, const char *old_name,
                                       const char *new_name, const char *dependent) {
    std::string line = stamp + ": ";
    switch (action) {
    case ZUM_ACTION_INSTALLED:
        line += std::string("installed ") + new_name;
        break;
    case ZUM_ACTION_UPDATED:
        if (!old_name) {
            zlog(LOG_LVL_ERROR, "zum_log_action: No zuk_puname_old specified");
            return std::nullopt;
        }
        line += std::string("updated ") + old_name + " to " + new_name;
        break;
    case ZUM_ACTION_DELETED:
        line += std::string("deleted ") + new_name;
        break;
    default:
        zlog(LOG_LVL_ERROR, "zum_log_action: invalid action specified");
        return std::nullopt;
    }
    if (dependent)
        line += std::string(" as dependency of ") + dependent;
    else
        line += " as requested by user";
    return line;
}

// The log opened for appending without following a link below the system root, and only
// when it is a plain file: a link planted there must not carry the log elsewhere.
zu::unique_fd open_log(const std::string &path) {
    zu::unique_fd fd = zu::fops::open_real(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666);
    struct stat st {};
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        fd.reset();
        errno = err;
    }
    return fd;
}

// One write() per line, so lines of concurrent appenders never interleave.
void append_line(const std::string &path, const std::string &line) {
    const zu::unique_fd fd = open_log(path);
    if (!fd) {
        int err = errno;
        zlog(LOG_LVL_ERROR, "zum_log_action: failed to open %s for writing: %s", path.c_str(),
             std::strerror(err));
        return;
    }
    if (!zu::write_all(fd.get(), line)) {
        int err = errno;
        zlog(LOG_LVL_ERROR, "zum_log_action: failed to write %s: %s", path.c_str(),
             std::strerror(err));
    }
}

} // namespace

extern "C" void zum_log_action(int action, const char *zuk_puname_old, const char *zuk_puname_new,
                               const char *dependent) {
    // Out of memory: the action stands, only its line is lost.
    zu::c_boundary_void([&] {
        std::string stamp = local_stamp();
        if (!zuk_puname_new) {
            zlog(LOG_LVL_ERROR, "zum_log_action: No zuk_puname_new specified");
            return;
        }
        auto line = action_line(stamp, action, zuk_puname_old, zuk_puname_new, dependent);
        if (!line) return;
        *line += '\n';
        append_line(zu::real_path(ZUM_ACTION_LOG_PATH), *line);
    });
}
