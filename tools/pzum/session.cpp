// Bringing the engine up for one command, in the order the front-end uses too: the system
// configuration, the catalogue backend module, the engine handle, the log. The catalogue
// connection, the inventory lock and the UI handle follow as the command needs them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/findpkg.h"
#include "engine/paths.h"
#include "engine/recover.h"
#include "engine/zuc.h"
#include "foundation/lconf.h"
#include "foundation/log.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

constexpr const char *kDefaultBackend = "zuc-dirs.so";

std::string real(const char *sys_path) {
    zu::unique_str p(zum_path(sys_path));
    return p ? p.get() : "";
}

// The backend's file name: only the last path component of the configured value counts, so
// the module always comes from the backend directory.
std::string backend_file(const char *configured) {
    std::string v = configured;
    const std::size_t slash = v.rfind('/');
    return slash == std::string::npos ? v : v.substr(slash + 1);
}

int stderr_levels(int verbose) {
    int mask = LOG_LVL_ERROR | LOG_LVL_WARNING;
    if (verbose > 0) mask |= LOG_LVL_INFO;
    if (verbose > 1) mask |= LOG_LVL_DEBUG;
    return mask;
}

} // namespace

session::session(const global_options &opts) : opts_(opts) {}

session::~session() {
    if (zuc_cache) {
        zum_cache_unindex(zuc_cache);
        zum_cache_free(zuc_cache);
        zuc_cache = nullptr;
    }
    if (zuc && zum_zuc_release) zum_zuc_release(zuc);
    zuc = nullptr;
    if (module_) zum_zuc_close(module_);
    if (zumui) zumui_free(zumui);
    if (handle_) {
        if (zum == handle_) zum = nullptr;
        zum_close(handle_); // gives the lock up
    }
    if (conf_) ekva_free(conf_);
    if (llog) log_free(llog);
}

void *session::conn() const {
    return zuc;
}

int session::start(bool with_backend) {
    const std::string conf_path = real(ZUM_CONF_PATH);
    conf_ = lconf_read(nullptr, conf_path.c_str());
    if (!conf_) {
        std::fprintf(stderr, "Failed to read zum config %s\n", conf_path.c_str());
        return kFailed;
    }
    if (with_backend) {
        const char *configured = ekva_getval(conf_, "zuc_backend");
        std::string file = configured ? backend_file(configured) : kDefaultBackend;
        if (verbose()) {
            if (configured)
                std::fprintf(stderr, "%s specified as catalogue backend\n", file.c_str());
            else
                std::fprintf(stderr, "No catalogue backend speficied, using %.1900s\n",
                             kDefaultBackend);
        }
        const std::string full = real((std::string(ZUM_BACKEND_DIR) + "/" + file).c_str());
        if (verbose()) std::fprintf(stderr, "Loading zum backend %s\n", full.c_str());
        module_ = zum_zuc_load(full.c_str());
        if (!module_) {
            std::fprintf(stderr, "Failed to load catalogue backend %s!\n", file.c_str());
            return kFailed;
        }
    }
    handle_ = zum_open(nullptr, nullptr);
    if (!handle_) {
        std::fputs("Failed to open local package inventory\n", stderr);
        return kFailed;
    }
    zum = handle_;
    llog = log_init(nullptr, 0, 0, stderr_levels(opts_.verbose), nullptr);
    // The action log records every change; syslog stays quiet.
    if (llog) llog->syslog_mask = 0;
    return kOk;
}

int session::connect(bool with_cache) {
    if (zuc) return kOk;
    if (!module_ || !zum_zuc_connect) {
        complain("no catalogue backend is loaded");
        return kFailed;
    }
    zuc = zum_zuc_connect(conf_, llog);
    if (!zuc) {
        zlog(LOG_LVL_ERROR, "Failed to connect to catalogue");
        complain("cannot connect to the package catalogue");
        return kFailed;
    }
    if (!with_cache) return kOk;
    zuc_cache = zum_zuc_cache_fill(zuc);
    // Planning looks names up again and again; an index makes that cheap.
    if (zuc_cache) zum_cache_index(zuc_cache);
    return kOk;
}

int session::lock() {
    if (zum_lock(handle_) != 0) {
        complain("the package inventory %s is in use by another program; try again when it has "
                 "finished",
                 handle_->root);
        return kFailed;
    }
    recovered_ = zum_recover(handle_);
    if (recovered_ < 0) {
        complain("an interrupted transaction could not be recovered; nothing else is done until "
                 "it is (pzum recover tries again)");
        return kFailed;
    }
    if (recovered_ > 0) status("recovered an interrupted transaction");
    return kOk;
}

int session::ui() {
    if (zumui) return kOk;
    // The UI layer announces itself on standard error; that is only news to a developer.
    int saved = -1;
    if (!verbose()) {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    zumui = zumui_init("pzum", opts_.verbose);
    if (saved >= 0) {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    if (!zumui) {
        complain("cannot set up the user interface");
        return kFailed;
    }
    return kOk;
}

} // namespace pz
