/* The install transaction: every package file of a plan is staged, then the dependencies and
 * the package are installed one by one: unpacked and verified, pre-install script, conflicts
 * with files on the system, data and configuration files written with backups, links and
 * modes, post-install script, registration in the inventory, library cache, configuration
 * script. A failure before the registration is complete is rolled back from the backups.
 * The changing functions need the inventory lock. Messages go to the process log (llog);
 * conflict questions go through the UI layer (zumui_select). */
#ifndef ZUM_ENGINE_INSTALL_H
#define ZUM_ENGINE_INSTALL_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Installs the plan item (its dependencies from the last entry to the first, then the
 * package) through the backend connection conn; verbose adds progress lines at INFO. 0, -1,
 * or the failing package's result. */
ZUM_API int zum_exe_install(zum_handle *h, zut *item, void *conn, int verbose);
/* Installs one staged package; requester is the package's own name when the user asked for
 * it, else the name of the package that needs it. 0, or -1, a script's status, a fork
 * check's error count or the failed step's result. */
ZUM_API int zum_install_zuk(zum_handle *h, zut *item, const zuk_info *zui, const char *requester,
                            void *conn, int verbose);
/* Removes every system path of list (may be NULL), then restores every backup listed in
 * base/index.txt (base a real path). 0, or -1 when a restore failed. */
ZUM_API int zum_install_rollback(char **list, const char *base);
/* Decides for every system path of data (may be NULL) whether it is written: missing files
 * are, files of another installed package abort, files of no package are asked about. 0
 * with *copy set to a new array (caller: arr_free; NULL when data is NULL), or -1 with *copy
 * NULL. */
ZUM_API int zum_chk_local_insert(zum_handle *h, char **data, char ***copy);
/* Checks the forks data, info, init, conf and dump of the unpacked package in dir (a real
 * path) against its hash lists; each list argument gets a new array (caller: arr_free) of
 * the fork's files as "/"-led paths, or NULL for a fork without files. 0, or the first
 * failing fork's result, with every list NULL. */
ZUM_API int zum_chk_all_files(const char *dir, char ***data, char ***info, char ***init,
                              char ***conf, char ***dump);
/* Checks one fork of dir against dir/hash/<fork>.txt. 0 with *list set (NULL when the fork
 * has no files); a positive count of mismatching files; or a negative failure. */
ZUM_API int zum_chk_sub_files(const char *dir, const char *fork, char ***list);

ZUM_END_DECLS

#endif
