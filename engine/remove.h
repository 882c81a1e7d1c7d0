/* The removal transaction: an installed package, then the packages removed along with it
 * (a removal plan, engine/plan_delete.h). Each package's files are backed up into the stage
 * area and removed between its pre-delete and post-delete scripts, and restored when the
 * post-delete script fails. Needs the inventory lock. */
#ifndef ZUM_ENGINE_REMOVE_H
#define ZUM_ENGINE_REMOVE_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Removes item->package, then item->deps from the first to the last. 0, -1 without the
 * lock, or the failing package's result. */
ZUM_API int zum_exe_delete(zum_handle *h, zut *item);
/* Removes one installed package. 0, a script's status, or -1 when a backup fails. */
ZUM_API int zum_one_delete(zum_handle *h, const zuk_info *zui);

/* A removal that purges: the configuration files of each package removed, and the new
 * versions an update left beside them (NAME.zum-new), go along with its data files, backed
 * up and restored alike; without it they stay on the system. */
#define ZUM_DELETE_PURGE 1
/* zum_exe_delete and zum_one_delete with flags (0 or ZUM_DELETE_PURGE). */
ZUM_API int zum_exe_delete_ex(zum_handle *h, zut *item, int flags);
ZUM_API int zum_one_delete_ex(zum_handle *h, const zuk_info *zui, int flags);

ZUM_END_DECLS

#endif
