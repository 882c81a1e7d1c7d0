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

ZUM_END_DECLS

#endif
