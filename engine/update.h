/* The update transaction: an installed package replaced by a newer build, with the
 * dependencies that must be installed or updated for it. Obsolete files are removed,
 * configuration files the user changed are kept, the new registration is built beside the
 * old one and swapped in, and the installation history is kept. Needs the inventory lock. */
#ifndef ZUM_ENGINE_UPDATE_H
#define ZUM_ENGINE_UPDATE_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Carries out the plan item (action 'U' or 'I'). 0, -1, 99 when the main package is not
 * installed (update) or already installed (install), or the failing package's result. */
ZUM_API int zum_exe_update(zum_handle *h, zut *item, void *conn, int verbose);
/* Replaces the installed package old_zui by the staged package new_zui. 0, or -1, the
 * pre-install script's status, or the failed unpacking, fork check or conflict check. */
ZUM_API int zum_update_zuk(zum_handle *h, zut *item, const zuk_info *old_zui,
                           const zuk_info *new_zui, void *conn, int verbose);
/* Splits the old files (the installed file index) and the new data list into the files to
 * write (*add) and the obsolete ones to remove (*del); new arrays (caller: arr_free) or
 * NULL. 0, or -1 with both NULL. */
ZUM_API int zum_chk_local_update(zum_handle *h, char **old_files, char **data, char ***del,
                                 char ***add);

ZUM_END_DECLS

#endif
