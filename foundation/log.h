/* The process's diagnostic log: one handle, three level masks (file, syslog, standard
 * error). Callers format into llog->msg and call log_write(llog, level, NULL), or use
 * zlog, which does both in one line. */
#ifndef ZUM_FOUNDATION_LOG_H
#define ZUM_FOUNDATION_LOG_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

enum { LOG_LVL_ERROR = 1, LOG_LVL_WARNING = 2, LOG_LVL_INFO = 4, LOG_LVL_DEBUG = 8 };

#define LOG_PATH_SIZE 2000
#define LOG_MSG_SIZE 2000
/* Longest message text that goes into a file or syslog line. */
#define LOG_LINE_MAX 1900

typedef struct log_handle {
    char path[LOG_PATH_SIZE];
    int file_mask;
    int syslog_mask;
    int stderr_mask;
    int ready;
    int file_on;
    const char *const *level_names;
    char msg[LOG_MSG_SIZE];
    char *ident; /* kept for syslog, which holds on to the pointer */
} log_handle;

/* The process-wide log handle; NULL until start-up opens it. */
ZUM_API extern log_handle *llog;

/* New handle, never NULL. It lives as long as the process; log_free exists for tests and
 * orderly shutdown. */
ZUM_API log_handle *log_init(const char *file, int file_mask, int syslog_mask, int stderr_mask,
                             const char *ident);
/* Writes msg (or h->msg when NULL) by level; 0, or -1 for a NULL handle. */
ZUM_API int log_write(log_handle *h, int level, const char *msg);
/* 1 if file can be opened for appending, 0 if file logging is now off, -1 for NULL h. */
ZUM_API int log_file_new(log_handle *h, const char *file);
ZUM_API int log_level_new(log_handle *h, int file_mask, int syslog_mask, int stderr_mask);
/* Releases a handle from log_init (clears llog when it is that handle). */
ZUM_API void log_free(log_handle *h);
/* A filter asked about each message bound for standard error: nonzero lets it through, 0
 * keeps it off standard error (the file and syslog get it as before). One for the process;
 * NULL fn: none. */
typedef int (*log_stderr_filter_fn)(void *data, int level, const char *msg);
ZUM_API void log_set_stderr_filter(log_stderr_filter_fn fn, void *data);
/* Formats into llog->msg and writes it at level; does nothing while llog is NULL. */
ZUM_API void zlog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

ZUM_END_DECLS

#endif
