// The rules every package search applies: which variants a request admits, which
// architectures this machine runs, and whether debug messages are read by anyone.
#include <cstdlib>
#include <cstring>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"

namespace zu::find {

bool variant_fits(const zuk_info &zui, const char *variant) {
    if (!variant) return true;
    if (!*variant || std::strcmp(variant, "default") == 0) return is_default_variant(zui);
    // The default check comes first because such a record's variant may be NULL, which strcmp must
    // not get.
    return !is_default_variant(zui) && std::strcmp(zui.variant, variant) == 0;
}

bool arch_fits(const zum_handle *h, const zuk_info &zui, bool log) {
    // With a NULL handle only ZUM_ARCH_ANY passes.
    if (zui.arch == ZUM_ARCH_ANY || (h && zui.arch == h->arch)) return true;
    if (log) {
        const char *theirs = zum_arch_getname(zui.arch);
        const char *ours = h ? zum_arch_getname(h->arch) : nullptr;
        zlog(LOG_LVL_DEBUG, "Package arch %s doesn't match local arch %s, skipping",
             theirs ? theirs : "(null)", ours ? ours : "(null)");
    }
    return false;
}

bool debug_visible() {
    // The file mask counts only while file_on is set; the syslog and stderr masks count by
    // themselves.
    const log_handle *l = llog;
    if (!l) return false;
    return (l->file_on && (l->file_mask & LOG_LVL_DEBUG)) || (l->syslog_mask & LOG_LVL_DEBUG) ||
           (l->stderr_mask & LOG_LVL_DEBUG);
}

// Consumes the list: the caller owns the returned record and must not touch the array again. A
// keep that matches no position, such as -1, frees every record and returns NULL.
zuk_info *keep_one(zuk_info **list, long keep) {
    if (!list) return nullptr;
    zuk_info *kept = nullptr;
    for (long i = 0; list[i]; ++i) {
        if (i == keep)
            kept = list[i];
        else
            zuk_info_free(list[i]);
    }
    std::free(list);
    return kept;
}

} // namespace zu::find

// A NULL record fits nowhere, and a mismatch is not logged here.
int zum_arch_fits(const zum_handle *h, const zuk_info *zui) {
    return zui && zu::find::arch_fits(h, *zui, false) ? 1 : 0;
}
