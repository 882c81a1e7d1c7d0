// Bringing the engine up for one command through the engine session, which runs the start-up
// both front-ends share; the inventory lock and the UI handle follow as the command needs
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "engine/recover.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/engine_messages.h"
#include "tools/pzum/history_store.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

int stderr_levels(int verbose) {
    int mask = LOG_LVL_ERROR | LOG_LVL_WARNING;
    if (verbose > 0) mask |= LOG_LVL_INFO;
    if (verbose > 1) mask |= LOG_LVL_DEBUG;
    return mask;
}

// Standard error on /dev/null while it lives, and back when it goes.
class stderr_silenced {
  public:
    stderr_silenced() {
        std::fflush(stderr);
        saved_.reset(::dup(STDERR_FILENO));
        const zu::unique_fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (saved_ && null) ::dup2(null.get(), STDERR_FILENO);
    }
    ~stderr_silenced() {
        if (!saved_) return;
        std::fflush(stderr);
        ::dup2(saved_.get(), STDERR_FILENO);
    }
    stderr_silenced(const stderr_silenced &) = delete;
    stderr_silenced &operator=(const stderr_silenced &) = delete;

  private:
    zu::unique_fd saved_;
};

} // namespace

session::session(const global_options &opts) : opts_(opts) {}

session::~session() {
    if (zumui) zumui_free(zumui);
    zumui = nullptr;
    engine_.reset(); // gives the lock up
}

zum_handle *session::handle() const {
    return zum_session_handle(engine_.get());
}

void *session::conn() const {
    return zum_session_connection(engine_.get());
}

ekva *session::conf() const {
    return zum_session_conf(engine_.get());
}

int session::start(bool with_backend) {
    const zum_session_options o = {.with_backend = with_backend ? 1 : 0,
                                   .tell_backend =
                                       verbose() ? ZUM_SESSION_TELL_REAL : ZUM_SESSION_QUIET};
    zum_session *s = nullptr;
    if (zum_session_open(&o, &s) != ZUM_SESSION_OK) return kFailed;
    engine_.reset(s);
    // The action log records every change; syslog stays quiet.
    const zum_session_log log = {.file = nullptr,
                                 .file_mask = 0,
                                 .syslog_mask = 0,
                                 .stderr_mask = stderr_levels(opts_.verbose),
                                 .ident = nullptr,
                                 .syslog_off = 1};
    zum_session_start_log(s, &log);
    watch_engine_messages(verbose());
    return kOk;
}

int session::connect(bool with_cache) {
    if (conn()) return kOk;
    switch (zum_session_connect(engine_.get(), with_cache ? 1 : 0)) {
    case ZUM_SESSION_OK:
        return kOk;
    case ZUM_SESSION_NO_BACKEND:
        complain("no catalogue backend is loaded");
        return kFailed;
    default:
        complain("cannot connect to the package catalogue");
        return kFailed;
    }
}

bool session::take_lock() {
    if (zum_lock(handle()) == 0) return true;
    lock_error_ = errno;
    if (opts_.wait <= 0 || lock_error_ != EWOULDBLOCK) return false;
    const std::string holder = lock_holder(handle()->root);
    status("waiting up to %d seconds for the package inventory %s%s%s", opts_.wait, handle()->root,
           holder.empty() ? "" : ", held by ", holder.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts_.wait);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The engine's own line about the busy lock was said once already.
        stderr_silenced quiet;
        if (zum_lock(handle()) == 0) return true;
        lock_error_ = errno;
        if (lock_error_ != EWOULDBLOCK) return false;
    }
    return false;
}

int session::lock() {
    if (!take_lock()) {
        // Only a lock that another program holds is a busy inventory.
        if (lock_error_ != EWOULDBLOCK) {
            complain("cannot lock the package inventory %s: %s", handle()->root,
                     std::strerror(lock_error_));
            return kFailed;
        }
        complain("the package inventory %s is in use by another program; try again when it has "
                 "finished",
                 handle()->root);
        if (const std::string holder = lock_holder(handle()->root); !holder.empty())
            complain("it is held by %s", holder.c_str());
        return kFailed;
    }
    recovered_ = zum_recover(handle());
    if (recovered_ < 0) {
        complain("an interrupted transaction could not be recovered; nothing else is done until "
                 "it is (pzum recover tries again)");
        return kFailed;
    }
    if (recovered_ > 0) status("recovered an interrupted transaction");
    settle_interrupted(*this);
    return kOk;
}

int session::ui() {
    if (zumui) return kOk;
    {
        // The UI layer announces itself on standard error; that is only news to a developer.
        std::optional<stderr_silenced> quiet;
        if (!verbose()) quiet.emplace();
        zumui = zumui_init("pzum", opts_.verbose);
    }
    if (!zumui) {
        complain("cannot set up the user interface");
        return kFailed;
    }
    return kOk;
}

} // namespace pz
