/* The engine brought up for one front-end, in the one start-up order both front-ends use:
 * the system configuration, the catalogue backend module, the engine handle, the log; then
 * the catalogue connection with the catalogue cache and its name index, a reconnect after
 * the catalogue was refreshed, and the tear-down of all of it.
 *
 * A session sets the process-wide globals as it goes (zum at open, llog when the log starts,
 * zuc and zuc_cache when it connects) and clears them when it closes, so there is at most
 * one session in a process at a time. */
#ifndef ZUM_ENGINE_SESSION_H
#define ZUM_ENGINE_SESSION_H

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

typedef struct zum_session zum_session;

/* What the session functions return. Reasons for the first three are printed on standard
 * error with the system's messages; a failed connection is logged. */
enum {
    ZUM_SESSION_OK = 0,
    ZUM_SESSION_NO_CONFIG = 1,    /* the configuration file cannot be read */
    ZUM_SESSION_NO_BACKEND = 2,   /* the backend module cannot be loaded, or none is loaded */
    ZUM_SESSION_NO_INVENTORY = 3, /* the engine handle cannot be opened */
    ZUM_SESSION_NO_CATALOGUE = 4, /* the backend gave no connection */
    ZUM_SESSION_BUSY = 5,         /* a session is open already, or its log started already */
    ZUM_SESSION_FAILED = 6        /* a NULL argument, or out of memory */
};

/* How much a session tells of the backend it chooses and loads, on standard error. */
enum {
    ZUM_SESSION_QUIET = 0,
    /* The backend's file name and the module's system path (under the backend directory). */
    ZUM_SESSION_TELL = 1,
    /* The same with the module's real path (under the system root). */
    ZUM_SESSION_TELL_REAL = 2
};

typedef struct zum_session_options {
    /* Non-zero: load the module the configuration names (key zuc_backend, of which only the
     * file name counts; zuc-dirs.so when unset) from the backend directory. */
    int with_backend;
    int tell_backend; /* ZUM_SESSION_QUIET, _TELL or _TELL_REAL */
} zum_session_options;

/* The log as log_init takes it; syslog_off non-zero keeps syslog quiet whatever its mask. */
typedef struct zum_session_log {
    const char *file; /* NULL: no log file */
    int file_mask;
    int syslog_mask;
    int stderr_mask;
    const char *ident; /* NULL: the default */
    int syslog_off;
} zum_session_log;

/* Reads the configuration, loads the backend module when asked and opens the engine handle
 * (setting zum); ZUM_SESSION_OK with *out a new session that the caller releases with
 * zum_session_close, or a failure code with *out NULL and nothing left behind. */
ZUM_API int zum_session_open(const zum_session_options *opts, zum_session **out);
/* Starts the process log (setting llog); the log belongs to the session. */
ZUM_API int zum_session_start_log(zum_session *s, const zum_session_log *log);
/* Connects to the catalogue (setting zuc) and, when with_cache is non-zero, fills the
 * catalogue cache with its name index (setting zuc_cache); both belong to the session.
 * Connected already: only the cache is filled when asked for and missing. */
ZUM_API int zum_session_connect(zum_session *s, int with_cache);
/* Frees the catalogue cache and its index (zuc_cache becomes NULL); the connection stays. */
ZUM_API void zum_session_drop_cache(zum_session *s);
/* After a refresh: drops the cache, releases the connection and connects again with a new
 * cache. On failure zuc and zuc_cache are NULL. */
ZUM_API int zum_session_reconnect(zum_session *s);
/* A connection and catalogue cache made away from the session, so that a front-end can make
 * them on another thread while its own thread goes on with the session it has. */
typedef struct zum_session_link zum_session_link;
/* Connects to the catalogue with the session's configuration and backend and reads every
 * record into a cache, as zum_session_reconnect does, but sets no global and leaves the
 * session as it is: the connection logs through a copy of the session's log, and the cache
 * is not indexed yet. May run on another thread while the session's own thread goes on,
 * as long as that thread neither closes the session nor loads another backend meanwhile.
 * Returns a new link that zum_session_adopt_link takes, or NULL (out of memory, no backend);
 * a link whose backend gave no connection is still returned. */
ZUM_API zum_session_link *zum_session_prepare_link(const zum_session *s);
/* On the session's thread: drops the session's cache and connection and puts the link's in
 * their place (setting zuc and zuc_cache, the cache indexed), as zum_session_reconnect would
 * have left them; takes the link. ZUM_SESSION_OK, or ZUM_SESSION_NO_CATALOGUE (logged) when
 * the link has no connection, ZUM_SESSION_NO_BACKEND for a NULL link; on failure zuc and
 * zuc_cache are NULL. */
ZUM_API int zum_session_adopt_link(zum_session *s, zum_session_link *link);
/* Releases a link that was not adopted; NULL does nothing. */
ZUM_API void zum_session_link_free(zum_session_link *link);
/* Releases the cache, the connection, the module, the handle (giving up its lock), the
 * configuration and the log, and clears the globals they were set to; NULL does nothing. */
ZUM_API void zum_session_close(zum_session *s);

/* What the session holds; every pointer belongs to the session and lives until it closes
 * (the connection and the cache only until they are dropped or replaced). */
ZUM_API zum_handle *zum_session_handle(const zum_session *s);
ZUM_API ekva *zum_session_conf(const zum_session *s);
/* The module handle, or NULL when no backend was loaded. */
ZUM_API void *zum_session_module(const zum_session *s);
/* The backend's file name ("zuc-dirs.so") and the module's system path, or NULL when no
 * backend was loaded. */
ZUM_API const char *zum_session_backend_file(const zum_session *s);
ZUM_API const char *zum_session_backend_path(const zum_session *s);
/* The connection, or NULL when not connected. */
ZUM_API void *zum_session_connection(const zum_session *s);
/* The catalogue cache (a NULL-terminated array of records), or NULL when none is filled. */
ZUM_API zuk_info **zum_session_cache(const zum_session *s);

ZUM_END_DECLS

#ifdef __cplusplus
#include <memory>

namespace zu {
// The session's owner for C++ front-ends.
struct session_closer {
    void operator()(zum_session *s) const noexcept { zum_session_close(s); }
};
using unique_session = std::unique_ptr<zum_session, session_closer>;
} // namespace zu
#endif

#endif
