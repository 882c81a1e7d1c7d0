/* Content verification: the files of an installed package checked against the SHA-1 hash
 * lists recorded when it was installed. */
#ifndef ZUM_ENGINE_CHKHASH_H
#define ZUM_ENGINE_CHKHASH_H

#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Checks every file listed in the hash lists of the installed package name (the dump, init,
 * data and conf forks, in that order). Differences go to the log; the counts of hashes, the
 * files verified (verbose) and configuration files changed on the system go to the text of
 * the UI handle zumui. data and conf paths are system paths, read inside the system root;
 * stored copies are read inside their fork directory of the package. Returns -1 when the
 * package is not installed or a hash list is malformed, else the number of problems in the
 * conf fork (a stored copy missing or changed, a system file missing). */
ZUM_API int zum_chkhash(zum_handle *h, const char *name, int verbose);

/* What zum_verify found wrong with one file. */
enum zum_verify_kind {
    ZUM_VERIFY_CHANGED = 1,      /* a data file differs from what was installed */
    ZUM_VERIFY_MISSING = 2,      /* a data file is gone */
    ZUM_VERIFY_CONF_EDITED = 3,  /* a configuration file was edited on the system */
    ZUM_VERIFY_CONF_MISSING = 4, /* a configuration file is gone from the system */
    ZUM_VERIFY_COPY_CHANGED = 5, /* a copy the inventory keeps (fork/path) differs */
    ZUM_VERIFY_COPY_MISSING = 6  /* a copy the inventory keeps (fork/path) is gone */
};
typedef void (*zum_verify_fn)(void *ctx, int kind, const char *path);

/* The same checks as zum_chkhash, quietly: fn(ctx, kind, path) is called once for each file
 * that is not as installed, and nothing is logged or added to the UI text. Returns -1 (and
 * calls fn for nothing) when the package is not installed or a hash list is malformed,
 * else 0. */
ZUM_API int zum_verify(zum_handle *h, const char *name, zum_verify_fn fn, void *ctx);

ZUM_END_DECLS

#endif
