/* The catalogue backend: a module loaded with dlopen that answers for the distribution's
 * catalogue, the process-wide pointers to its five entry points, its connection and the
 * catalogue cache. */
#ifndef ZUM_ENGINE_ZUC_H
#define ZUM_ENGINE_ZUC_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "engine/zuk_info.h"
#include "foundation/api.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

ZUM_BEGIN_DECLS

/* What a module exports, with C linkage, under the names zuc_connect, zuc_refresh,
 * zuc_findpkg, zuc_readpkg and zuc_release. */
/* An opaque connection made from the system configuration record, or NULL on failure. */
typedef void *(*zuc_connect_fn)(ekva *conf, log_handle *log);
/* Brings the local catalogue cache up to date from the repositories; 0 or -1. */
typedef int (*zuc_refresh_fn)(void *conn);
/* Number of matches; *result gets a new NULL-terminated array of catalogue records (caller:
 * zum_zui_list_free). Arguments as zum_zui_match's; `five` is always 5. */
typedef int (*zuc_findpkg_fn)(void *conn, const char *name, const char *variant,
                              const char *version, int five, ekva *attrs, zuk_info ***result);
/* Writes the package file of a catalogue record to out; the bytes written, or -1. */
typedef int64_t (*zuc_readpkg_fn)(void *conn, const zuk_info *zui, FILE *out);
/* Releases the connection and everything it holds. */
typedef void (*zuc_release_fn)(void *conn);

/* A module may also export zuc_prefetch, which fetches several package files at once ahead
 * of a transaction; the staging then finds them in place. One file to fetch: the catalogue
 * record and the stage file to write (whole, checked against the record's size and SHA-1,
 * or not at all); status is set to 0 when the file is in place, -1 when it is not. */
typedef struct zuc_fetch {
    const zuk_info *zui;
    const char *path;
    int status;
} zuc_fetch;
/* Called once as each item ends, in the order they end: the item, how many have ended and
 * how many there are. */
typedef void (*zuc_fetch_progress_fn)(void *data, const zuc_fetch *item, size_t done, size_t total);
/* Fetches the n items, at most `parallel` at a time (below 1: one); progress may be NULL.
 * Returns the number of items that failed. */
typedef int (*zuc_prefetch_fn)(void *conn, zuc_fetch *items, size_t n, int parallel,
                               zuc_fetch_progress_fn progress, void *data);
/* A module may also export zuc_prefetch_watch: zuc_prefetch with a second callback, called
 * while the transfers run as bytes come in (as often as the module finds new bytes): one
 * item under way, the bytes of all items received so far and the bytes of all items (their
 * records' sizes). A caller that shows it keeps the pace of its own lines. */
typedef void (*zuc_fetch_bytes_fn)(void *data, const zuc_fetch *item, int64_t received,
                                   int64_t expected);
typedef int (*zuc_prefetch_watch_fn)(void *conn, zuc_fetch *items, size_t n, int parallel,
                                     zuc_fetch_progress_fn progress, zuc_fetch_bytes_fn bytes,
                                     void *data);

/* A module may also export zuc_take_all, which hands every record the connection holds to
 * the caller, sorted as zuc_findpkg sorts (freed with zum_zui_list_free), instead of copies:
 * the catalogue cache is then the only copy in memory. The connection reads its records
 * again when it is asked after that. Returns their number. */
typedef int (*zuc_take_all_fn)(void *conn, zuk_info ***result);

/* The loaded module's entry points; NULL until zum_zuc_load succeeds. */
ZUM_API extern zuc_connect_fn zum_zuc_connect;
ZUM_API extern zuc_refresh_fn zum_zuc_refresh;
ZUM_API extern zuc_findpkg_fn zum_zuc_findpkg;
ZUM_API extern zuc_readpkg_fn zum_zuc_readpkg;
ZUM_API extern zuc_release_fn zum_zuc_release;
/* The module's zuc_prefetch, or NULL when it has none (fetching is then one file at a time
 * through zuc_readpkg). */
ZUM_API extern zuc_prefetch_fn zum_zuc_prefetch;
/* The module's zuc_prefetch_watch, or NULL when it has none. */
ZUM_API extern zuc_prefetch_watch_fn zum_zuc_prefetch_watch;
/* The module's zuc_take_all, or NULL (the cache is then filled with copies). */
ZUM_API extern zuc_take_all_fn zum_zuc_take_all;

/* The connection to the catalogue, and the catalogue cache (a NULL-terminated array of
 * catalogue records, or NULL). */
ZUM_API extern void *zuc;
ZUM_API extern zuk_info **zuc_cache;

/* Opens the module at path (lazy binding) and resolves the five entry points; the module
 * handle (release: zum_zuc_close), or NULL with the reason on standard error. A failed load
 * leaves the five pointers as they were. */
ZUM_API void *zum_zuc_load(const char *path);
/* Closes a module handle, clearing the five pointers when they are that module's; 0, or -1
 * for NULL or when the loader refuses. */
ZUM_API int zum_zuc_close(void *handle);
/* Every record of the catalogue through conn, as a new array (release: zum_cache_free), or
 * NULL when there is none. */
ZUM_API zuk_info **zum_zuc_cache_fill(void *conn);
ZUM_API void zum_cache_free(zuk_info **cache);

ZUM_END_DECLS

#endif
