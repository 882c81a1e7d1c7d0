// What a request will install or update, decided before anything is: the agreement check
// looks at exactly those packages.
#include <string>
#include <unordered_set>

#include "engine/inventory.h"
#include "engine/txn/request/driver.h"
#include "foundation/handles.h"

namespace zu::txn {

namespace {} // namespace

// Works out, without changing anything, which packages the driver will handle and in what order.
// deps_to_handle gives the order that the driver also walks, and planned_packages goes through it
// with the requested package last. Its tests mirror those in request_driver, so the two must
// change together.
const char *dep_name(const zud *d) {
    return d->package && d->package->name ? d->package->name : d->name;
}

std::vector<const zud *> deps_to_handle(const zut *item) {
    std::vector<const zud *> out;
    // Stops at ndeps or at the first null entry: a, b, null, c gives b, a.
    for (int i = 0; item->deps && i < item->ndeps && item->deps[i]; ++i)
        out.push_back(item->deps[i]);
    return {out.rbegin(), out.rend()};
}

std::vector<const zuk_info *> planned_packages(zum_handle *h, const zut *item,
                                               const std::vector<const zud *> &deps,
                                               bool follows_actions) {
    std::unordered_set<std::string> known;
    auto is_known = [&](const char *name) {
        if (known.count(name)) return true;
        zu::unique_zui installed(zum_zul_info(h, name));
        if (installed) known.insert(name);
        return installed != nullptr;
    };
    std::vector<const zuk_info *> out;
    auto plan = [&](char action, const char *name, const zuk_info *zui, char status) {
        if (action == 'I' && status != ZUD_INSTALLED && !is_known(name)) {
            // Counts as installed from here on: a second 'I' for this name is dropped, while a
            // later 'U' is planned as well.
            known.insert(name);
            out.push_back(zui);
        } else if (action == 'U' && is_known(name)) {
            out.push_back(zui);
        }
    };
    for (const zud *d : deps)
        if (dep_name(d) && d->package)
            plan(follows_actions ? d->action : 'I', dep_name(d), d->package, d->status);
    plan(follows_actions ? item->action : 'I', item->package->name, item->package, 0);
    return out;
}

} // namespace zu::txn
