/* Start-up of the front-end and the synchronous runs of the privileged command. Everything
 * here runs before the log exists or outside the window, so messages go to the standard
 * streams. */
#include "gui/gzum-shell.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/session.h"
#include "foundation/c_boundary.h"
#include "gui/gzum-change.h"
#include "gui/gzum-cmdline.h"

ekva *zum_sys_conf = nullptr;
const char *zuc_backend = nullptr;
const char *zuc_filename = nullptr;
const char *zuc_fullname = nullptr;
void *zuc_backend_handle = nullptr;

namespace {

// The engine the window runs on, from shell_main to shell_cleanup. A plain pointer: the
// engine is not torn down at exit behind the toolkit's back, only when the window goes.
zum_session *the_session = nullptr;

// The command line of a synchronous run lives in a buffer of this size.
constexpr std::size_t kLineBuffer = 2048;
// Several names together take at most this many characters.
constexpr std::size_t kNamesMax = 1000;
// A version or variant takes at most this many characters.
constexpr std::size_t kValueMax = 100;
// One read of the child's output: a line of up to 2046 characters with its newline.
constexpr int kReadBuffer = 2048;

// GZUM_LOGLEVEL read as "%d" would read it, without the undefined conversion of a number
// too large for an int: such a number, like any above 15 or none at all, gives 3.
int log_level_from_env() {
    const char *env = std::getenv("GZUM_LOGLEVEL");
    if (!env) return 3;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(env, &end, 10);
    if (end == env) return 3;
    if (v > 15) return 3;
    if (errno == ERANGE || v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

const char *subcommand(int code) {
    switch (code) {
    case PZUM_ALLOWED:
        return " allowed";
    case PZUM_INSTALL:
        return " install ";
    case PZUM_UPGRADE:
        return " upgrade ";
    case PZUM_REFRESH:
        return " refresh";
    case PZUM_CLEANUP:
        return " cleanup";
    default:
        return nullptr;
    }
}

std::size_t count_names(char **names) {
    std::size_t n = 0;
    while (names && names[n]) ++n;
    return n;
}

// The names joined by single spaces, the joined text cut after kNamesMax characters.
void append_names(gz::command_line &line, char **names) {
    std::size_t budget = kNamesMax;
    for (std::size_t i = 0; names[i] && budget > 0; ++i) {
        if (i > 0) {
            line.literal(" ");
            if (--budget == 0) break;
        }
        const std::string_view name(names[i]);
        const std::size_t take = std::min(name.size(), budget);
        line.quoted(name.substr(0, take));
        budget -= take;
    }
}

std::string build_line(int code, ekva *options, char **names) {
    // The buffer's last byte is its terminator.
    gz::command_line line(kLineBuffer - 1);
    line.literal(gz::program_word());
    line.literal(subcommand(code));
    if (code != PZUM_INSTALL && code != PZUM_UPGRADE) return line.text();
    const std::size_t count = count_names(names);
    if (count == 1 && options) {
        if (line.version_option(ekva_getval(options, "version"), ekva_getval(options, "variant"),
                                kValueMax))
            line.literal(" ");
        line.literal(std::string(gz::kEndOfOptions) + " ");
        line.quoted(names[0]);
    } else if (count > 0) {
        // A catalogue name such as "--yes" stays a name.
        line.literal(std::string(gz::kEndOfOptions) + " ");
        append_names(line, names);
    }
    return line.text();
}

} // namespace

const char *gzum_pzum_path(void) {
    const char *env = std::getenv("GZUM_PZUM");
    return env && *env ? env : GZUM_PZUM_DEFAULT;
}

int pzum_exec(int code, ekva *options, char **names) {
    if (!subcommand(code)) {
        std::fprintf(stderr, "error calling %s: %s\n", gzum_pzum_path(), std::strerror(EINVAL));
        return -1;
    }
    std::string cmd;
    // Building the line can only run out of memory.
    if (!zu::c_boundary(false, [&] {
            cmd = build_line(code, options, names);
            return true;
        })) {
        std::fprintf(stderr, "error calling %s: %s\n", gzum_pzum_path(), std::strerror(ENOMEM));
        return -1;
    }
    std::printf("calling %s\n", cmd.c_str());
    std::fflush(stdout);
    FILE *out = popen(cmd.c_str(), "re");
    if (!out) {
        std::fprintf(stderr, "error calling %s: %s\n", cmd.c_str(), std::strerror(errno));
        return -1;
    }
    char buf[kReadBuffer];
    while (std::fgets(buf, sizeof buf, out)) {
        const std::size_t len = std::strlen(buf);
        if (len > 0 && buf[len - 1] == '\n') buf[len - 1] = '\0';
        std::printf("%s\n", buf);
    }
    const int rc = pclose(out);
    std::printf("rc of %s: %d\n", cmd.c_str(), rc);
    std::fflush(stdout);
    return rc;
}

zum_session *shell_session(void) {
    return the_session;
}

int zumsh_refresh(void) {
    zum_session_drop_cache(the_session);
    if (pzum_exec(PZUM_REFRESH, nullptr, nullptr) != 0) {
        std::fputs("Failed to refresh the catalogue\n", stderr);
        return -1;
    }
    return zum_session_reconnect(the_session) == ZUM_SESSION_OK ? 0 : -1;
}

void shell_main(void) {
    if (pzum_exec(PZUM_ALLOWED, nullptr, nullptr) != 0) {
        std::fputs("You are not authorized to install or update software\n", stderr);
        // Browsing needs no rights: the window comes up with its changing actions off.
        gzum_change_refuse("You are not authorized to install or update software");
    }

    const zum_session_options opts = {.with_backend = 1, .tell_backend = ZUM_SESSION_TELL};
    const int rc = zum_session_open(&opts, &the_session);
    if (rc != ZUM_SESSION_OK) std::exit(rc == ZUM_SESSION_NO_BACKEND ? 2 : 1);
    zum_sys_conf = zum_session_conf(the_session);
    zuc_backend = ekva_getval(zum_sys_conf, "zuc_backend");
    zuc_filename = zum_session_backend_file(the_session);
    zuc_fullname = zum_session_backend_path(the_session);
    zuc_backend_handle = zum_session_module(the_session);

    const int level = log_level_from_env();
    std::fprintf(stderr, "will set log level to %d\n", level);
    const zum_session_log log = {.file = "gzum.log",
                                 .file_mask = level,
                                 .syslog_mask = 3,
                                 .stderr_mask = 3,
                                 .ident = "gzum",
                                 .syslog_off = 0};
    zum_session_start_log(the_session, &log);
}

void shell_cleanup(void) {
    zum_sys_conf = nullptr;
    zuc_backend = zuc_filename = zuc_fullname = nullptr;
    zuc_backend_handle = nullptr;
    zum_session_close(the_session);
    the_session = nullptr;
}
