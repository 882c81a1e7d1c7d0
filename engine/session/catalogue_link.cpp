// A session's link to the catalogue: the backend's connection and the catalogue cache with
// its name index, made again after a refresh has changed what the backend reads.
#include <cstdlib>

#include "engine/session/internal.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"

namespace zu::session {

namespace {

void drop_cache(zum_session &s) {
    if (!s.cache) return;
    if (zuc_cache == s.cache) zuc_cache = nullptr;
    zum_cache_free(s.cache); // the index goes with it
    s.cache = nullptr;
}

} // namespace

void disconnect(zum_session &s) {
    drop_cache(s);
    if (!s.conn) return;
    if (zuc == s.conn) zuc = nullptr;
    if (zum_zuc_release) zum_zuc_release(s.conn);
    s.conn = nullptr;
    std::free(s.conn_log);
    s.conn_log = nullptr;
}

} // namespace zu::session

extern "C" {

int zum_session_connect(zum_session *s, int with_cache) {
    if (!s) return ZUM_SESSION_FAILED;
    return zu::c_boundary(static_cast<int>(ZUM_SESSION_FAILED), [&] {
        if (!s->conn) {
            if (!s->module || !zum_zuc_connect) return static_cast<int>(ZUM_SESSION_NO_BACKEND);
            s->conn = zum_zuc_connect(s->conf, llog);
            if (!s->conn) {
                zlog(LOG_LVL_ERROR, "Failed to connect to catalogue");
                return static_cast<int>(ZUM_SESSION_NO_CATALOGUE);
            }
            zuc = s->conn;
        }
        if (with_cache && !s->cache) {
            // The fill indexes the names too: planning asks for one name after another.
            s->cache = zum_zuc_cache_fill(s->conn);
            zuc_cache = s->cache;
        }
        return static_cast<int>(ZUM_SESSION_OK);
    });
}

void zum_session_drop_cache(zum_session *s) {
    if (s) zu::c_boundary_void([&] { zu::session::drop_cache(*s); });
}

int zum_session_reconnect(zum_session *s) {
    if (!s) return ZUM_SESSION_FAILED;
    zu::c_boundary_void([&] { zu::session::disconnect(*s); });
    return zum_session_connect(s, 1);
}

} // extern "C"
