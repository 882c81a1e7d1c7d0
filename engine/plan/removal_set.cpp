// Removal planned over the whole request: a dependency goes when every package that needs it
// goes in the same request, whether named or itself taken along, so a dependency shared by
// two packages that both go is not left behind. The removal runs dependents before what they
// need, one plan per package that heads a part of it.
#include "engine/plan/removal_set.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/plan/internal.h"
#include "engine/plan_delete.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace zu::plan {

bool removal_set::add_named(const std::string &name) {
    if (contains(name)) return true;
    zu::unique_zui rec(zum_zul_info(h_, name.c_str()));
    if (!rec) {
        zumui_line_addf(zumui, "%s is not installed, skipping\n", name.c_str());
        return false;
    }
    add(std::move(rec), "", true);
    return true;
}

void removal_set::add(zu::unique_zui rec, const std::string &taker, bool named) {
    index_.emplace(rec->name, members_.size());
    members_.push_back({std::move(rec), taker, named});
}

// Names of the installed packages that list rec as a dependency, rec itself left out.
const std::vector<std::string> &removal_set::dependents_of(const zuk_info *rec) {
    auto it = dependents_.find(rec->name);
    if (it != dependents_.end()) return it->second;
    std::vector<std::string> names;
    zu::c_ptr<zuk_info *, zum_zui_list_free> reqs(zum_chk_delete_reqs(h_, rec));
    for (zuk_info **p = reqs.get(); p && *p; ++p)
        if (std::strcmp((*p)->name, rec->name) != 0) names.emplace_back((*p)->name);
    return dependents_.emplace(rec->name, std::move(names)).first->second;
}

bool removal_set::all_go(const zuk_info *rec) {
    for (const std::string &d : dependents_of(rec)) {
        if (contains(d)) continue;
        zlog(LOG_LVL_DEBUG, "zum_pre_delete_set: %s stays, %s depends on it", rec->name, d.c_str());
        return false;
    }
    return true;
}

void removal_set::close() {
    // A dependency passed over may be taken once a later member joins: repeat until nothing
    // more goes.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const zuk_info *m = members_[i].rec.get();
            for (char **d = m->depends; d && *d; ++d) {
                const std::string need(zu::dep_name(*d));
                if (contains(need)) continue;
                zu::unique_zui rec(zum_zul_info(h_, need.c_str()));
                if (!rec || rec->install_type != 'D' || !all_go(rec.get())) continue;
                if (zum_is_held(h_, need.c_str())) {
                    zlog(LOG_LVL_DEBUG, "zum_pre_delete_set: %s stays, it is held", need.c_str());
                    continue;
                }
                zlog(LOG_LVL_DEBUG,
                     "zum_pre_delete_set: %s goes along with %s, nothing else needs it",
                     need.c_str(), m->name);
                add(std::move(rec), m->name, false);
                grew = true;
            }
        }
    }
    give_named_takers();
}

// A named dependency whose dependents all go runs as a dependency of the first of them.
void removal_set::give_named_takers() {
    for (member &n : members_) {
        if (!n.named || n.rec->install_type != 'D') continue;
        const std::vector<std::string> &deps = dependents_of(n.rec.get());
        if (deps.empty() || !all_go(n.rec.get())) continue;
        for (const member &m : members_) {
            if (&m == &n || !contains(m.rec->name)) continue;
            bool lists = false;
            for (char **d = m.rec->depends; d && *d && !lists; ++d)
                lists = zuk_dep_names(*d, n.rec->name) != 0;
            if (lists) {
                n.taker = m.rec->name;
                break;
            }
        }
    }
}

bool removal_set::blocked() {
    bool refused = false;
    for (const member &n : members_) {
        if (!n.named) continue;
        const char *name = n.rec->name;
        zu::c_ptr<zuk_info *, zum_zui_list_free> reqs(zum_chk_delete_reqs(h_, n.rec.get()));
        if (reqs) zlog(LOG_LVL_DEBUG, "zum_pre_delete: found dependent packages for %s", name);
        for (zuk_info **p = reqs.get(); p && *p; ++p) {
            const zuk_info *dep = *p;
            if (std::strcmp(dep->name, name) == 0) continue;
            if (contains(dep->name)) {
                zlog(LOG_LVL_DEBUG, "zum_pre_delete_set: %s depends on %s and goes too", dep->name,
                     name);
                continue;
            }
            if (dep->install_head && std::strcmp(dep->install_head, name) == 0) {
                zlog(LOG_LVL_DEBUG, "%s is a circular dependency of %s, allowing", dep->name, name);
                continue;
            }
            zlog(LOG_LVL_DEBUG, "zum_pre_delete: %s depends on %s", dep->name, name);
            zumui_line_addf(zumui, "%s cannot be deleted, %s depends on it\n", name, dep->name);
            refused = true;
        }
    }
    if (refused) return true;
    for (const member &n : members_)
        if (n.named)
            zumui_line_addf(zumui, "%s can be deleted, nothing depends on it\n", n.rec->name);
    return false;
}

// Dependents before what they need; within that, the members taken along by a plan follow
// its head, and heads come in the order they were named. Packages that need each other are
// cut where the first head waits.
std::vector<std::size_t> removal_set::order() {
    const std::size_t n = members_.size();
    std::vector<int> waiting(n, 0); // members of the set that need it and have not run
    std::vector<std::vector<std::size_t>> needs(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (char **d = members_[i].rec->depends; d && *d; ++d) {
            auto it = index_.find(std::string(zu::dep_name(*d)));
            if (it == index_.end() || it->second == i) continue;
            bool seen = false;
            for (std::size_t j : needs[i]) seen = seen || j == it->second;
            if (seen) continue;
            needs[i].push_back(it->second);
            ++waiting[it->second];
        }
    }
    std::vector<bool> done(n, false);
    std::vector<std::size_t> out;
    while (out.size() < n) {
        std::size_t pick = n;
        // A member that goes along first (when a plan is open), then a head.
        for (int pass = 0; pass < 2 && pick == n; ++pass) {
            const bool want_head = out.empty() || pass == 1;
            for (std::size_t i = 0; i < n && pick == n; ++i)
                if (!done[i] && waiting[i] == 0 && members_[i].taker.empty() == want_head) pick = i;
        }
        for (std::size_t i = 0; i < n && pick == n; ++i)
            if (!done[i] && members_[i].taker.empty()) pick = i;
        for (std::size_t i = 0; i < n && pick == n; ++i)
            if (!done[i]) pick = i;
        // A named package where a ring is cut heads a plan of its own.
        if (members_[pick].named && waiting[pick] > 0) members_[pick].taker.clear();
        done[pick] = true;
        out.push_back(pick);
        for (std::size_t j : needs[pick]) --waiting[j];
    }
    return out;
}

zut **removal_set::plans() {
    const std::vector<std::size_t> seq = order();
    // Each head with the members that follow it up to the next head.
    std::vector<std::vector<std::size_t>> parts;
    for (std::size_t k = 0; k < seq.size(); ++k) {
        if (parts.empty() || members_[seq[k]].taker.empty()) parts.emplace_back();
        parts.back().push_back(seq[k]);
    }
    auto **out = static_cast<zut **>(std::calloc(parts.size() + 1, sizeof(zut *)));
    if (!out) return nullptr;
    std::size_t made = 0;
    for (const auto &part : parts) {
        member &head = members_[part.front()];
        const int ndeps = static_cast<int>(part.size() - 1);
        const std::string name = head.rec->name;
        unique_zut item(new_item(name.c_str(), 'L', 'D', head.rec.release(), ndeps));
        if (!item) break;
        std::vector<unique_zud> deps;
        for (std::size_t k = 1; k < part.size(); ++k) {
            member &m = members_[part[k]];
            unique_zud dep(new_zud());
            if (!dep) break;
            dep->status = ZUD_INSTALLED;
            dep->action = 'D';
            dep->name = strdup(m.rec->name);
            dep->candidate = strdup(m.taker.empty() ? name.c_str() : m.taker.c_str());
            if (!dep->name || !dep->candidate) break;
            item->tot_file_size += m.rec->file_size;
            item->tot_data_size += m.rec->data_size;
            dep->package = m.rec.release();
            deps.push_back(std::move(dep));
        }
        if (deps.size() != part.size() - 1) break;
        if (!deps.empty()) {
            item->deps = static_cast<zud **>(std::calloc(deps.size() + 1, sizeof(zud *)));
            if (!item->deps) break;
            for (std::size_t k = 0; k < deps.size(); ++k) item->deps[k] = deps[k].release();
        }
        item->ndeps = ndeps;
        out[made++] = item.release();
    }
    if (made != parts.size()) {
        zum_zut_list_free(out);
        return nullptr;
    }
    return out;
}

} // namespace zu::plan

namespace {

zut **pre_delete_set(zum_handle *h, const char *const *names, int count, int nodeps) {
    zu::plan::inventory_scope scope;
    zu::plan::removal_set set(h);
    bool ok = true;
    for (int i = 0; i < count; ++i)
        if (names[i]) ok = set.add_named(names[i]) && ok;
    if (!ok) return nullptr;
    if (nodeps != 1) set.close();
    if (set.blocked()) return nullptr;
    return set.plans();
}

} // namespace

extern "C" {

zut **zum_pre_delete_set(zum_handle *h, const char *const *names, int count, int nodeps) {
    if (!h || !names || count <= 0) return nullptr;
    return zu::c_boundary(nullptr, [&] { return pre_delete_set(h, names, count, nodeps); });
}

void zum_zut_list_free(zut **list) {
    for (zut **p = list; p && *p; ++p) zut_free(*p);
    std::free(list);
}

} // extern "C"
