// A catalogue connection and cache made on another thread than the session's: everything
// that takes long (reading the catalogue, copying and ordering its records) happens in
// prepare, which touches no global the session's thread uses; what the globals must see (the
// connection, the cache and its name index) is set in adopt, on the session's thread.
#include <cstdlib>
#include <cstring>

#include "engine/findpkg.h"
#include "engine/session/internal.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"

struct zum_session_link {
    void *conn = nullptr;
    zuk_info **cache = nullptr;
    int count = 0;
    log_handle *log = nullptr;
};

namespace {

void free_link(zum_session_link *link) {
    if (!link) return;
    if (link->cache) zum_zui_list_free(link->cache);
    if (link->conn && zum_zuc_release) zum_zuc_release(link->conn);
    std::free(link->log);
    delete link;
}

// The connection writes its lines into its log's buffer; on another thread that buffer must
// be its own. A copy writes to the same places (syslog's identity stays the original's).
log_handle *copy_of(const log_handle *log) {
    if (!log) return nullptr;
    auto *copy = static_cast<log_handle *>(std::malloc(sizeof(log_handle)));
    if (!copy) return nullptr;
    std::memcpy(copy, log, sizeof(log_handle));
    copy->ident = nullptr;
    return copy;
}

} // namespace

extern "C" {

zum_session_link *zum_session_prepare_link(const zum_session *s) {
    if (!s || !s->module || !zum_zuc_connect) return nullptr;
    return zu::c_boundary(static_cast<zum_session_link *>(nullptr), [&] {
        auto *link = new zum_session_link;
        link->log = copy_of(s->log);
        if (s->log && !link->log) {
            free_link(link);
            return static_cast<zum_session_link *>(nullptr);
        }
        link->conn = zum_zuc_connect(s->conf, link->log);
        if (link->conn && zum_zuc_findpkg) {
            link->count =
                zum_zuc_findpkg(link->conn, nullptr, nullptr, nullptr, 5, nullptr, &link->cache);
            if (link->count <= 0 && link->cache) {
                zum_zui_list_free(link->cache);
                link->cache = nullptr;
            }
        }
        return link;
    });
}

int zum_session_adopt_link(zum_session *s, zum_session_link *link) {
    if (!s) {
        zum_session_link_free(link);
        return ZUM_SESSION_FAILED;
    }
    zu::c_boundary_void([&] { zu::session::disconnect(*s); });
    if (!link) return ZUM_SESSION_NO_BACKEND;
    if (!link->conn) {
        zum_session_link_free(link);
        zlog(LOG_LVL_ERROR, "Failed to connect to catalogue");
        return ZUM_SESSION_NO_CATALOGUE;
    }
    s->conn = link->conn;
    s->conn_log = link->log;
    zuc = s->conn;
    zlog(LOG_LVL_DEBUG, "Number of packages cached: %d", link->count);
    if (link->cache) {
        // Exact-name searches (every plan step asks for one) then read an index, not the list.
        zum_cache_index(link->cache);
        s->cache = link->cache;
        zuc_cache = s->cache;
    }
    delete link;
    return ZUM_SESSION_OK;
}

void zum_session_link_free(zum_session_link *link) {
    zu::c_boundary_void([&] { free_link(link); });
}

} // extern "C"
