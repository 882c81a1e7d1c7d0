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

#include "engine/paths.h"
#include "engine/zuc.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/log.h"
#include "gui/gzum-cmdline.h"

ekva *zum_sys_conf = nullptr;
char *zuc_backend = nullptr;
char *zuc_filename = nullptr;
char *zuc_fullname = nullptr;
void *zuc_backend_handle = nullptr;

namespace {

constexpr const char *kDefaultBackend = "zuc-dirs.so";
// The command line of a synchronous run lives in a buffer of this size.
constexpr std::size_t kLineBuffer = 2048;
// Several names together take at most this many characters.
constexpr std::size_t kNamesMax = 1000;
// A version or variant takes at most this many characters.
constexpr std::size_t kValueMax = 100;
// One read of the child's output: a line of up to 2046 characters with its newline.
constexpr int kReadBuffer = 2048;

char *dup_or_die(const char *s) {
    char *d = strdup(s);
    if (!d) {
        std::fputs("Out of memory\n", stderr);
        std::exit(1);
    }
    return d;
}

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

void choose_backend() {
    const char *configured = ekva_getval(zum_sys_conf, "zuc_backend");
    if (configured) {
        zuc_backend = dup_or_die(configured);
        // Modules load from the backend directory only, whatever directory was configured.
        const char *slash = std::strrchr(zuc_backend, '/');
        zuc_filename = dup_or_die(slash ? slash + 1 : zuc_backend);
        std::fprintf(stderr, "%s specified as catalogue backend\n", zuc_filename);
    } else {
        std::fprintf(stderr, "No catalogue backend speficied, using %.1900s\n", kDefaultBackend);
        zuc_filename = dup_or_die(kDefaultBackend);
    }
    const std::string full = std::string(ZUM_BACKEND_DIR "/") + zuc_filename;
    zuc_fullname = dup_or_die(full.c_str());
}

void load_backend() {
    std::fprintf(stderr, "Loading zum backend %s\n", zuc_fullname);
    zu::unique_str real(zum_path(zuc_fullname));
    zuc_backend_handle = real ? zum_zuc_load(real.get()) : nullptr;
    if (!zuc_backend_handle) {
        std::fprintf(stderr, "Failed to load catalogue backend %s!\n", zuc_filename);
        std::free(zuc_fullname);
        zuc_fullname = nullptr;
        ekva_free(zum_sys_conf);
        zum_sys_conf = nullptr;
        std::exit(2);
    }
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
        line.quoted(names[0]);
    } else if (count > 0) {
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
    try {
        cmd = build_line(code, options, names);
    } catch (const std::bad_alloc &) {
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

int zumsh_refresh(void) {
    zum_cache_free(zuc_cache);
    zuc_cache = nullptr;
    if (pzum_exec(PZUM_REFRESH, nullptr, nullptr) != 0) {
        std::fputs("Failed to refresh the catalogue\n", stderr);
        return -1;
    }
    if (zuc && zum_zuc_release) zum_zuc_release(zuc);
    zuc = zum_zuc_connect ? zum_zuc_connect(zum_sys_conf, llog) : nullptr;
    if (!zuc) {
        zlog(LOG_LVL_ERROR, "Failed to connect to catalogue");
        return -1;
    }
    zuc_cache = zum_zuc_cache_fill(zuc);
    return 0;
}

zum_handle *shell_main(void) {
    if (pzum_exec(PZUM_ALLOWED, nullptr, nullptr) != 0) {
        std::fputs("You are not authorized to install or update software\n", stderr);
        std::exit(1);
    }

    zu::unique_str conf_path(zum_path(ZUM_CONF_PATH));
    zum_sys_conf = conf_path ? lconf_read(nullptr, conf_path.get()) : nullptr;
    if (!zum_sys_conf) {
        std::fprintf(stderr, "Failed to read zum config %s\n",
                     conf_path ? conf_path.get() : ZUM_CONF_PATH);
        std::exit(1);
    }

    choose_backend();
    load_backend();

    zum_handle *h = zum_open(nullptr, nullptr);
    if (!h) {
        std::fputs("Failed to open local package inventory\n", stderr);
        std::exit(1);
    }

    const int level = log_level_from_env();
    std::fprintf(stderr, "will set log level to %d\n", level);
    llog = log_init("gzum.log", level, 3, 3, "gzum");
    return h;
}

void shell_cleanup(zum_handle *h) {
    if (zuc_cache) {
        zum_cache_free(zuc_cache);
        zuc_cache = nullptr;
    }
    if (zuc && zum_zuc_release) zum_zuc_release(zuc);
    zuc = nullptr;
    if (zuc_backend_handle) zum_zuc_close(zuc_backend_handle);
    zuc_backend_handle = nullptr;
    if (zum == h) zum = nullptr;
    zum_close(h);

    // The start-up's own records go with the engine they were made for.
    ekva_free(zum_sys_conf);
    zum_sys_conf = nullptr;
    std::free(zuc_backend);
    std::free(zuc_filename);
    std::free(zuc_fullname);
    zuc_backend = zuc_filename = zuc_fullname = nullptr;
}
