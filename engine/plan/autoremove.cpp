// The dependencies nobody needs: packages installed as a dependency (type D) that no
// explicitly installed package reaches through its dependencies, planned as one removal.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/plan/internal.h"
#include "engine/plan/removal_set.h"
#include "engine/plan_delete.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

using unique_list = zu::c_ptr<zuk_info *, zum_zui_list_free>;

// Installed dependencies that no explicit package reaches, in name order.
// A held package counts as asked for.
std::vector<std::string> unneeded(zum_handle *h, zuk_info **list) {
    std::unordered_map<std::string, const zuk_info *> by_name;
    std::vector<const zuk_info *> todo;
    std::unordered_set<std::string> reached;
    for (zuk_info **p = list; p && *p; ++p) {
        by_name.emplace((*p)->name, *p);
        const bool root = (*p)->install_type != 'D' || zum_is_held(h, (*p)->name);
        if (root && reached.insert((*p)->name).second) todo.push_back(*p);
    }
    while (!todo.empty()) {
        const zuk_info *rec = todo.back();
        todo.pop_back();
        for (char **d = rec->depends; d && *d; ++d) {
            const std::string need(zu::dep_name(*d));
            auto it = by_name.find(need);
            if (it != by_name.end() && reached.insert(need).second) todo.push_back(it->second);
        }
    }
    std::vector<std::string> out;
    for (zuk_info **p = list; p && *p; ++p)
        if (!reached.count((*p)->name)) out.emplace_back((*p)->name);
    return out;
}

zut **pre_autoremove(zum_handle *h) {
    zuk_info **raw = nullptr;
    if (zum_list_zui(h, nullptr, 1, &raw) < 0) return nullptr;
    unique_list list(raw);
    const std::vector<std::string> names = unneeded(h, list.get());
    if (names.empty()) return static_cast<zut **>(std::calloc(1, sizeof(zut *)));

    // The ones no other unneeded package depends on head the removal; the rest go along,
    // and a ring of packages that need only each other gets its first one as a head.
    const std::unordered_set<std::string> unneeded_set(names.begin(), names.end());
    std::unordered_set<std::string> needed_by_unneeded;
    for (zuk_info **p = list.get(); p && *p; ++p) {
        if (!unneeded_set.count((*p)->name)) continue;
        for (char **d = (*p)->depends; d && *d; ++d)
            if (zu::dep_name(*d) != (*p)->name)
                needed_by_unneeded.insert(std::string(zu::dep_name(*d)));
    }
    zu::plan::inventory_scope scope;
    zu::plan::removal_set set(h);
    for (const std::string &n : names)
        if (!needed_by_unneeded.count(n)) set.add_named(n);
    set.close();
    for (const std::string &n : names) {
        if (set.contains(n)) continue;
        zlog(LOG_LVL_DEBUG, "zum_pre_autoremove: %s needs only what goes, taking it", n.c_str());
        set.add_named(n);
        set.close();
    }
    if (set.blocked()) return nullptr; // only when the inventory changed meanwhile
    return set.plans();
}

} // namespace

extern "C" zut **zum_pre_autoremove(zum_handle *h) {
    if (!h) return nullptr;
    return zu::c_boundary(nullptr, [&] { return pre_autoremove(h); });
}
