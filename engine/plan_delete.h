/* Planning a removal: a package goes only when no other installed package depends on it, and
 * takes along the packages that were installed only to serve it and that nothing else needs
 * any more. The plan is a transaction item (engine/plan.h) with the action 'D'; the removal
 * transaction removes the package first, then deps from the first entry to the last. */
#ifndef ZUM_ENGINE_PLAN_DELETE_H
#define ZUM_ENGINE_PLAN_DELETE_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Plans removing the installed package name; with nodeps 1 the package alone. The new item
 * (caller: zut_free), also stored in *item, or NULL with the reason in the UI text. */
ZUM_API zut *zum_pre_delete(zum_handle *h, const char *name, int nodeps, zut **item);
/* New array (caller: zum_zui_list_free) of the installed records that list the package as a
 * dependency, in directory order; NULL when there is none or the inventory cannot be read. */
ZUM_API zuk_info **zum_chk_delete_reqs(zum_handle *h, const zuk_info *zui);
/* Appends to *deps (start with NULL and *total 0; release as a plan's deps) a removal record
 * for every dependency of candidate, recursively, that only it needs, raising *total by one
 * per record. 0. */
ZUM_API int zum_chk_delete_deps(zum_handle *h, const zuk_info *candidate, int *total, zud ***deps);

/* Plans removing the installed packages names[0..count) in one request. A dependency (install
 * type D) goes along when every installed package that needs it goes too, and a named package
 * may be needed by others that go in the same request; one needed by a package that stays is
 * refused with the line zum_pre_delete gives. With nodeps 1 only the named packages go. A new
 * NULL-terminated array of plans (caller: zum_zut_list_free) in the order they are to run, each
 * headed by a named package; a named package that goes along with another one has no plan of
 * its own. NULL with the reasons in the UI text. */
ZUM_API zut **zum_pre_delete_set(zum_handle *h, const char *const *names, int count, int nodeps);
/* Plans removing every package installed as a dependency that no explicitly installed package
 * needs, directly or through other dependencies, as one request. A new array as above, empty
 * (the terminator alone) when there is nothing to remove; NULL when memory is short or the
 * inventory cannot be read. */
ZUM_API zut **zum_pre_autoremove(zum_handle *h);
/* Releases every plan of such an array and the array; NULL is ignored. */
ZUM_API void zum_zut_list_free(zut **list);

ZUM_END_DECLS

#endif
