/* Planning an install or an update: the requested package is found (a package file or a
 * catalogue entry), its dependencies are resolved recursively to installed packages, local
 * package files or catalogue entries, ordered so that each comes after what it needs, and
 * their sizes summed into a transaction item. Plans merge into action lists, the flat lists
 * of what would be installed or updated.
 *
 * Messages go to the process log (llog) and, where said, to the UI handle's text (zumui). */
#ifndef ZUM_ENGINE_PLAN_H
#define ZUM_ENGINE_PLAN_H

#include <stdint.h>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* Dependency status letters. */
enum {
    ZUD_UNRESOLVED = 'U', /* nothing of that name anywhere */
    ZUD_INSTALLED = 'I',  /* package is the installed record; action 'N' */
    ZUD_LOCAL = 'L',      /* package is a package file of a given directory; action 'I' */
    ZUD_CATALOGUE = 'R'   /* package is a catalogue entry; action 'I' */
};

/* One dependency met during a walk (or, in a removal plan, one package removed along). */
typedef struct zud {
    char status;       /* a ZUD_ letter */
    char action;       /* 'N' nothing, 'I' install, 'D' remove; 0 while unresolved */
    char *name;        /* the dependency's package name, owned */
    char *candidate;   /* the package that requires it, owned */
    zuk_info *package; /* the package chosen for it, owned, or NULL */
    int level;         /* ordering level: 99 until ordered */
    int circular;      /* 1 when the same name was met again later in the walk */
} zud;

/* The plan for one requested package. */
typedef struct zut {
    char *request;         /* name or package-file path as given, owned */
    char source;           /* 'L' package file (or removal), 'R' catalogue */
    char action;           /* 'I' install, 'U' update, 'D' delete; 0 for a dependency tree */
    zuk_info *package;     /* the package to install, update to or remove, owned */
    char mark;             /* always 'N' */
    int ndeps;             /* entries in deps */
    zud **deps;            /* NULL-terminated, owned, or NULL; the transactions read install
                              and update plans from the last entry, removal plans from the
                              first */
    ekva *cfg_scripts;     /* package -> configuration script, filled by the transaction */
    int64_t tot_file_size; /* bytes to fetch */
    int64_t tot_data_size; /* bytes installed */
} zut;

/* One entry of an action list: a NULL-terminated array of pointers to these, at most one per
 * package name. Lists are grown only by zum_zua_list_add_zut and released only by
 * zum_zua_list_free, which keep an index of the names of the list last grown. */
typedef struct zua {
    char action;       /* 'I' install, 'U' update, 'D' delete */
    char origin;       /* the plan's mark for a requested package, the status for a dependency */
    zuk_info *package; /* owned copy */
    char *head;        /* requested package: its own name; dependency: who requires it */
} zua;

/* Release a structure and everything it owns; NULL is ignored. */
ZUM_API void zud_free(zud *dep);
ZUM_API void zut_free(zut *item);
ZUM_API void zum_zua_list_free(zua **list);

/* Fills dep (a zeroed record, or one filled before, whose contents are released) for the
 * dependency name of the package candidate: installed, else a package file of dirs (NULL:
 * none), else the catalogue through conn. Returns dep, or NULL when dep is NULL or memory
 * is short. name may carry a version constraint (zuk_dep_met): only a version that meets it
 * resolves the dependency, and an installed one that does not leaves it unresolved. */
ZUM_API zud *zum_get_dependency(zum_handle *h, const char *candidate, const char *name, void *conn,
                                char **dirs, zud *dep);

/* Walks the dependencies of candidate recursively into *deps (a NULL-terminated array the
 * caller owns; start with NULL and *total 0, release every record with zud_free and the
 * array with free), adding to *total the number of dependencies met. 0, or 99 when the
 * candidate or a dependency is of another architecture or cannot be resolved (what was
 * stored so far stays in *deps). zum_chk_install does not walk installed dependencies,
 * zum_chk_walk walks them too. */
ZUM_API int zum_chk_install(zum_handle *h, const zuk_info *candidate, void *conn, char **dirs,
                            int *total, zud ***deps);
ZUM_API int zum_chk_walk(zum_handle *h, const zuk_info *candidate, void *conn, char **dirs,
                         int *total, zud ***deps);
/* Sets every record's level and reorders *deps by level, highest first, so that read from
 * the last entry each dependency comes after those it needs. */
ZUM_API void zuds_sort(zud ***deps);

/* Plans installing request (a package-file path or a catalogue name, with variant and exact
 * version or NULL). The new item (caller: zut_free), also stored in *item, or NULL with the
 * reason in the log. */
ZUM_API zut *zum_pre_install(zum_handle *h, void *conn, const char *request, const char *variant,
                             const char *version, char **dirs, zut **item);
/* zum_pre_install for one of several package files named together: a dependency that is not
 * installed is taken from files (records read from those package files with zum_zuf_info,
 * NULL-terminated; the item gets copies) when one has its name, before the catalogue. */
ZUM_API zut *zum_pre_install_among(zum_handle *h, void *conn, const char *request,
                                   const char *variant, const char *version, zuk_info *const *files,
                                   zut **item);
/* The dependency tree of request, installed dependencies included; no action is set. */
ZUM_API zut *zum_walk(zum_handle *h, void *conn, const char *request, const char *variant,
                      char **dirs, zut **item);
/* Plans updating the installed package request (a name, or a package-file path of a newer
 * build); NULL also when there is nothing to update. */
ZUM_API zut *zum_pre_update(zum_handle *h, void *conn, const char *request, const char *variant,
                            const char *version, char **dirs, zut **item);

/* 1 when list (may be NULL) has no entry of the record's name, 0 when it has one (or the
 * record is NULL). */
ZUM_API int zum_zua_list_new_zui(zua **list, const zuk_info *zui);
/* Merges what item would install or update into *list (created when NULL); the item stays
 * the caller's. The new number of entries. */
ZUM_API int zum_zua_list_add_zut(const zut *item, zua ***list);

ZUM_END_DECLS

#endif
