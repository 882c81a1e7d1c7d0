/* Package scripts: the environment that describes a package to its scripts, the runs of the
 * deferred configuration scripts, and the shared-library cache refresh that follows a
 * registration. Scripts run with the ash of the inventory's script directory, from that
 * directory, with PATH set to it alone; their environment holds only the variables that
 * describe the run and a sane locale, their umask is 022, and only the standard descriptors
 * are open in them. Messages go to the process log (llog). */
#ifndef ZUM_ENGINE_SCRIPTS_H
#define ZUM_ENGINE_SCRIPTS_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Set while a package's forks are checked when one of its paths matches "*.so.*"; cleared
 * when the install or update of one package starts and after the refresh. */
ZUM_API extern int have_so;

/* Puts the ZUK_ variables of the old record (installed package) and the new record (package
 * being installed) into the process environment. Returns the list of the NAME=value strings
 * set, which the environment points to; release it only with zum_scriptenv_del. NULL when
 * both records are NULL. */
ZUM_API char **zum_scriptenv_add(const zuk_info *old_zui, const zuk_info *new_zui);
/* Takes every variable of list out of the environment and releases the list; NULL is
 * ignored. */
ZUM_API void zum_scriptenv_del(char **list);
/* Runs the configuration scripts registered in item->cfg_scripts (package name -> script
 * name), in order, each with the package environment of the installed description; their
 * status is only logged. 0. */
ZUM_API int zum_scripts_exe(zum_handle *h, zut *item);
/* The signal (SIGTERM, SIGINT or SIGHUP) that arrived while a script ran and was passed on
 * to its process group, or 0. Once set, no further script starts, so the transaction fails
 * and rolls back; the caller should then end with a failure. */
ZUM_API int zum_scripts_interrupted(void);

ZUM_END_DECLS

#endif
