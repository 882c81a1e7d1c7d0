// Removal planning: refused while another installed package needs the package (one that it
// brought in and that requires it back does not count), else the package and what goes along.
#include <cstring>
#include <new>

#include "engine/inventory.h"
#include "engine/plan/internal.h"
#include "engine/plan_delete.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace {

using unique_deps = zu::c_ptr<zud *, zu::plan::free_deps>;
using unique_list = zu::c_ptr<zuk_info *, zum_zui_list_free>;

// Whether a dependent keeps the package installed; every blocking one is told.
bool blocked(const char *name, const zuk_info *pkg, const unique_list &reqs) {
    bool refused = false;
    for (zuk_info **p = reqs.get(); p && *p; ++p) {
        const zuk_info *dep = *p;
        // A record listing itself must not make itself impossible to remove.
        if (std::strcmp(dep->name, pkg->name) == 0) continue;
        if (dep->install_head && std::strcmp(dep->install_head, pkg->name) == 0) {
            zlog(LOG_LVL_DEBUG, "%s is a circular dependency of %s, allowing", dep->name,
                 pkg->name);
            continue;
        }
        zlog(LOG_LVL_DEBUG, "zum_pre_delete: %s depends on %s", dep->name, name);
        zumui_line_addf(zumui, "%s cannot be deleted, %s depends on it\n", name, dep->name);
        refused = true;
    }
    return refused;
}

zut *pre_delete(zum_handle *h, const char *name, int nodeps) {
    zu::plan::inventory_scope scope;
    zu::unique_zui pkg(zum_zul_info(h, name));
    if (!pkg) {
        zumui_line_addf(zumui, "%s is not installed, skipping\n", name);
        return nullptr;
    }
    unique_list reqs(zum_chk_delete_reqs(h, pkg.get()));
    if (reqs) {
        zlog(LOG_LVL_DEBUG, "zum_pre_delete: found dependent packages for %s", name);
        if (blocked(name, pkg.get(), reqs)) return nullptr;
    }
    zumui_line_addf(zumui, "%s can be deleted, nothing depends on it\n", name);

    int total = 0;
    zud **raw = nullptr;
    if (nodeps != 1) {
        zum_chk_delete_deps(h, pkg.get(), &total, &raw);
        zlog(LOG_LVL_DEBUG, "%s can be removed along with %d deps", name, total);
    }
    unique_deps deps(raw);
    if (zu::plan::count_deps(raw) == 0) deps.reset(); // room was made, nothing taken

    zut *item = zu::plan::new_item(name, 'L', 'D', pkg.release(), total);
    if (!item) return nullptr;
    for (zud **p = deps.get(); p && *p; ++p) {
        if (!(*p)->package) continue;
        item->tot_file_size += (*p)->package->file_size;
        item->tot_data_size += (*p)->package->data_size;
    }
    item->ndeps = total;
    item->deps = deps.release();
    return item;
}

} // namespace

extern "C" {

zut *zum_pre_delete(zum_handle *h, const char *name, int nodeps, zut **item) {
    zut *out = nullptr;
    if (h && name) {
        out = zu::c_boundary(nullptr, [&] { return pre_delete(h, name, nodeps); });
    }
    if (item) *item = out;
    return out;
}

} // extern "C"
