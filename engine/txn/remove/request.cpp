// A removal request: the package the user named, then the packages that were installed only
// for it, in plan order. Each removal that succeeds is final and goes into the action log.
#include <string>

#include "engine/actionlog.h"
#include "engine/handle/dir_cache.h"
#include "engine/progress.h"
#include "engine/remove.h"
#include "engine/txn/c_api.h"
#include "engine/txn/owners.h"
#include "foundation/log.h"

namespace {

// Number of dependency items of the plan that can be read: ndeps, but never past the end.
int dep_count(const zut *item) {
    int n = 0;
    while (item->deps && n < item->ndeps && item->deps[n]) ++n;
    return n;
}

// Removes one package of the request; its result.
int remove_step(zum_handle *h, const zuk_info *zui, const char *dependent, int index, int total,
                int flags) {
    zum_progress("removing", zui->name, index, total);
    // zuk_puname's buffer is shared: the scripts may compute other names meanwhile.
    const std::string puname = zuk_puname(zui);
    const int rc = zum_one_delete_ex(h, zui, flags);
    if (rc != 0) {
        zlog(LOG_LVL_ERROR, "zum_exe_delete: Removal of %s failed with rc=%d\n", puname.c_str(),
             rc);
        return rc;
    }
    zum_log_action(ZUM_ACTION_DELETED, nullptr, puname.c_str(), dependent);
    zlog(LOG_LVL_INFO, "removal of %s succeeded", puname.c_str());
    return 0;
}

int exe_delete(zum_handle *h, zut *item, int flags) {
    const int ndeps = dep_count(item);
    const int total = 1 + ndeps;
    if (int rc = remove_step(h, item->package, nullptr, 1, total, flags)) return rc;
    if (ndeps == 0) return 0;
    zlog(LOG_LVL_DEBUG, "zum_exe_delete: Number of deps: %d", ndeps);
    for (int i = 0; i < ndeps; ++i) {
        const zud *dep = item->deps[i];
        if (!dep->package) {
            zlog(LOG_LVL_WARNING, "zum_exe_delete: no installed record for %s, skipping",
                 dep->name ? dep->name : "(null)");
            continue;
        }
        if (int rc = remove_step(h, dep->package, dep->candidate, i + 2, total, flags)) return rc;
    }
    return 0;
}

} // namespace

extern "C" int zum_exe_delete_ex(zum_handle *h, zut *item, int flags) {
    if (!h || !h->locked) {
        zlog(LOG_LVL_ERROR, "zum_exe_delete: no lock on local repository");
        return -1;
    }
    if (!item || !item->package) return -1;
    return zu::txn::c_api("zum_exe_delete", [&] {
        zu::txn::owner_scope owners(h);
        zu::fops::dir_cache_scope held_dirs;
        return exe_delete(h, item, flags);
    });
}

extern "C" int zum_exe_delete(zum_handle *h, zut *item) {
    return zum_exe_delete_ex(h, item, 0);
}
