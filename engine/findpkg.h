/* Finding packages in the catalogue (its cache, or the backend module) and in local
 * directories of package files, and choosing the one record of a name that an install, an
 * update or a dependency should use.
 *
 * A requested variant is NULL (none given: the default variant is preferred and one other
 * variant may serve as a fallback), "" or "default" (only the default variant), or a name
 * (only that variant). Versions are ordered with strverscmp. The functions that take an
 * engine handle consider only packages for every architecture ("any") or for the handle's
 * own; given a NULL handle, only "any". */
#ifndef ZUM_ENGINE_FINDPKG_H
#define ZUM_ENGINE_FINDPKG_H

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* 1 when the record (may be NULL: 0) is built for every architecture or for h's (NULL h:
 * only "any"), the rule every search of this header applies; else 0. */
ZUM_API int zum_arch_fits(const zum_handle *h, const zuk_info *zui);

/* Catalogue records matching name (a wildcard; NULL: all), variant, version (exact; NULL:
 * any) and the attribute filter (NULL: none), as zum_zui_match matches them; `five` is
 * passed through. Answered from zuc_cache when there is one, else by the backend module.
 * Returns the count; *result gets a new NULL-terminated list (caller: zum_zui_list_free),
 * or NULL when nothing matched. From the cache the list is sorted by name, records of one
 * name in catalogue order. */
ZUM_API int zum_findpkg(void *conn, const char *name, const char *variant, const char *version,
                        int five, ekva *attrs, zuk_info ***result);
/* Lets zum_findpkg answer searches for an exact name (no wildcard, no attribute filter) in
 * cache from an index instead of a walk, while zuc_cache is cache. The caller promises
 * that the array and its records stay as they are until zum_cache_unindex, which must come
 * before the cache is freed. 0, or -1 (NULL cache, memory short: searches walk). */
ZUM_API int zum_cache_index(zuk_info **cache);
/* Drops the index of cache (NULL: whatever is indexed). */
ZUM_API void zum_cache_unindex(zuk_info **cache);
/* The catalogue records that may be installed: those of names not installed in h's
 * inventory, with newest set only the one record zum_findone chooses for its own name and
 * variant. Returns the number placed in *result, a new NULL-terminated list (caller:
 * zum_zui_list_free) that is set, possibly empty, whenever the search found something; a
 * search that found nothing (or memory running out) returns 0 or less and leaves *result
 * alone. */
ZUM_API int zum_findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant,
                            ekva *attrs, int newest, zuk_info ***result);
/* What the installable lists make of one record their search found. */
typedef enum {
    ZUM_NEW_OFFERED = 0, /* may be installed */
    ZUM_NEW_FOREIGN,     /* built for another architecture than h's */
    ZUM_NEW_NAMELESS,    /* has no name */
    ZUM_NEW_INSTALLED,   /* a package of its name is installed */
    ZUM_NEW_OLDER        /* newest only, and another record is chosen for its name and variant */
} zum_new_verdict;
/* Hears zum_findpkg_new_walk's verdicts. found (may be NULL) gets the search's count once,
 * before any record. record gets every record found, in the search's order, with its
 * verdict and, for ZUM_NEW_OLDER, the record chosen instead (else NULL); both records stay
 * the engine's and live only during the call (zuk_info_copy what is kept). record returns 0
 * to stop the walk. */
typedef struct zum_new_receiver {
    void (*found)(int count, void *data);
    int (*record)(const zuk_info *zui, zum_new_verdict verdict, const zuk_info *chosen, void *data);
    void *data;
} zum_new_receiver;
/* The walk behind zum_findpkg_new, for callers that build their own list: the same search
 * and rules, every record's verdict handed to `to`. Returns the search's count; when it is
 * 0 or less (or memory runs out first), `to` hears nothing. */
ZUM_API int zum_findpkg_new_walk(zum_handle *h, void *conn, const char *name, const char *variant,
                                 ekva *attrs, int newest, const zum_new_receiver *to);
/* Index in the NULL-terminated list of the record chosen for the package called name
 * (exact comparison) and the requested variant, or -1. */
ZUM_API int zum_findone(const char *name, const char *variant, zuk_info **list);
/* The catalogue record chosen for name, variant and version (exact; NULL: any), as a new
 * record (caller: zuk_info_free), or NULL. */
ZUM_API zuk_info *zum_findone_zuc(zum_handle *h, const char *name, const char *variant,
                                  const char *version, void *conn);
/* New NULL-terminated list (caller: zum_zui_list_free) of the package files called name
 * that fit variant, found directly in the directories of the NULL-terminated list dirs, in
 * directory order; NULL when there is none. */
ZUM_API zuk_info **zum_findall_dirs(zum_handle *h, const char *name, const char *variant,
                                    char **dirs);
/* The record chosen among zum_findall_dirs' list, as a new record (caller: zuk_info_free),
 * or NULL. */
ZUM_API zuk_info *zum_findone_dirs(zum_handle *h, const char *name, const char *variant,
                                   char **dirs);

ZUM_END_DECLS

#endif
