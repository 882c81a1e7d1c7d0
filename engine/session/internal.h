// What a session holds, and the start-up steps its open runs.
#ifndef ZUM_ENGINE_SESSION_INTERNAL_H
#define ZUM_ENGINE_SESSION_INTERNAL_H

#include <string>

#include "engine/session.h"
#include "foundation/log.h"

struct zum_session {
    ekva *conf = nullptr;
    std::string backend_file; // empty: no backend loaded
    std::string backend_path; // the module's system path
    void *module = nullptr;
    zum_handle *handle = nullptr;
    log_handle *log = nullptr;
    void *conn = nullptr;
    zuk_info **cache = nullptr;
    // The log the connection writes to when it was made by a prepared link (a copy of log).
    log_handle *conn_log = nullptr;
};

namespace zu::session {

// The system configuration into s.conf; ZUM_SESSION_OK or ZUM_SESSION_NO_CONFIG (printed).
int read_configuration(zum_session &s);
// The configured backend module loaded into s.module; ZUM_SESSION_OK or
// ZUM_SESSION_NO_BACKEND (printed).
int load_backend(zum_session &s, int tell);
// Releases the cache and the connection, clearing the globals set to them.
void disconnect(zum_session &s);

} // namespace zu::session

#endif
