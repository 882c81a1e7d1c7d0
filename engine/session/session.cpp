// Opening and closing a session, its log, and what it holds. The globals are the process's
// own, so one session at a time may set them.
#include <cstdio>
#include <memory>

#include "engine/scripts.h"
#include "engine/session/internal.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"

namespace {

const zum_session *open_session = nullptr;

// Everything the session holds, in the reverse of the start-up order.
void release(zum_session &s) {
    zu::session::disconnect(s);
    if (s.module) zum_zuc_close(s.module);
    s.module = nullptr;
    if (s.handle) {
        if (zum == s.handle) zum = nullptr;
        zum_close(s.handle); // gives the lock up
        s.handle = nullptr;
    }
    if (s.conf) ekva_free(s.conf);
    s.conf = nullptr;
    // log_free clears llog when it is this log.
    if (s.log) log_free(s.log);
    s.log = nullptr;
    // A library cache refresh still owed belongs to the engine that is going.
    have_so = 0;
}

int open_steps(zum_session &s, const zum_session_options &opts) {
    int rc = zu::session::read_configuration(s);
    if (rc == ZUM_SESSION_OK && opts.with_backend)
        rc = zu::session::load_backend(s, opts.tell_backend);
    if (rc != ZUM_SESSION_OK) return rc;
    s.handle = zum_open(nullptr, nullptr);
    if (!s.handle) {
        std::fputs("Failed to open local package inventory\n", stderr);
        return ZUM_SESSION_NO_INVENTORY;
    }
    return ZUM_SESSION_OK;
}

} // namespace

extern "C" {

int zum_session_open(const zum_session_options *opts, zum_session **out) {
    if (out) *out = nullptr;
    if (!opts || !out) return ZUM_SESSION_FAILED;
    if (open_session) return ZUM_SESSION_BUSY;
    return zu::c_boundary(static_cast<int>(ZUM_SESSION_FAILED), [&] {
        auto s = std::make_unique<zum_session>();
        const int rc = open_steps(*s, *opts);
        if (rc != ZUM_SESSION_OK) {
            release(*s);
            return rc;
        }
        zum = s->handle;
        have_so = 0;
        open_session = s.get();
        *out = s.release();
        return static_cast<int>(ZUM_SESSION_OK);
    });
}

int zum_session_start_log(zum_session *s, const zum_session_log *log) {
    if (!s || !log) return ZUM_SESSION_FAILED;
    if (s->log) return ZUM_SESSION_BUSY;
    s->log = log_init(log->file, log->file_mask, log->syslog_mask, log->stderr_mask, log->ident);
    if (!s->log) return ZUM_SESSION_FAILED;
    if (log->syslog_off) s->log->syslog_mask = 0;
    llog = s->log;
    return ZUM_SESSION_OK;
}

void zum_session_close(zum_session *s) {
    if (!s) return;
    zu::c_boundary_void([&] { release(*s); });
    if (open_session == s) open_session = nullptr;
    std::unique_ptr<zum_session> gone(s);
}

zum_handle *zum_session_handle(const zum_session *s) {
    return s ? s->handle : nullptr;
}

ekva *zum_session_conf(const zum_session *s) {
    return s ? s->conf : nullptr;
}

void *zum_session_module(const zum_session *s) {
    return s ? s->module : nullptr;
}

const char *zum_session_backend_file(const zum_session *s) {
    return s && s->module ? s->backend_file.c_str() : nullptr;
}

const char *zum_session_backend_path(const zum_session *s) {
    return s && s->module ? s->backend_path.c_str() : nullptr;
}

void *zum_session_connection(const zum_session *s) {
    return s ? s->conn : nullptr;
}

zuk_info **zum_session_cache(const zum_session *s) {
    return s ? s->cache : nullptr;
}

} // extern "C"
