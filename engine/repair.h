/* Inventory repair and clean-up: packages installed as a dependency that nothing needs any
 * more, inventory directories that are not packages, leftovers of earlier transactions, and
 * rewriting a package's install information. The walks need the inventory lock unless
 * dry_run is set; they ask through the UI layer only when vote_mode is 1. */
#ifndef ZUM_ENGINE_REPAIR_H
#define ZUM_ENGINE_REPAIR_H

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* When non-zero, the walks change nothing and ask nothing: they report and count. */
ZUM_API extern int dry_run;

/* Number of dependency packages whose install head no longer needs them; -1 on abort or
 * without the lock; 0 when the inventory cannot be read. */
ZUM_API int zum_chkhead(zum_handle *h);
/* Number of inventory directories that are not valid packages; -1 on abort or without the
 * lock; 0 when the inventory cannot be read. */
ZUM_API int zum_chkinst(zum_handle *h);
/* Number of leftovers removed (found, in a dry run); -1 on abort, without the lock, or when
 * an area cannot be read. */
ZUM_API int zum_cleanup(zum_handle *h);
/* Rewrites the installed package's inst.txt with the install type and head (NULL: none),
 * appending the current time as an update time. 0 or -1. */
ZUM_API int zum_fixinst_zuk(zum_handle *h, const zuk_info *zui, char type, const char *head);

ZUM_END_DECLS

#endif
