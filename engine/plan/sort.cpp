// Ordering a walk's dependencies. The order is defined by repeated passes over the array:
// installed records start done at level 0, every other record at level 1; in each pass a
// record whose name is done is passed over, one that still needs a name not done (and is not
// a repetition) is deferred and its level raised, any other becomes done; passes go on while
// one defers and another makes progress. Then a stable sort by level, highest first.
//
// Repeating the passes costs a pass per level of the deepest chain. The same levels follow
// from the moment each name becomes done, (pass, position): a record becomes ready in the
// first pass in which all the names it needs were done before its position. Those moments
// are found in increasing order with a priority queue, so each record and each dependency
// name is handled once.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "foundation/c_boundary.h"

namespace {

using stamp = std::uint64_t; // pass * (n + 1) + position + 1; 0 for installed names

std::string_view name_of(const zud *d) {
    return d->name ? std::string_view(d->name) : std::string_view();
}

class orderer {
  public:
    explicit orderer(zud **deps) : deps_(deps), n_(zu::plan::count_deps(deps)) {}

    void run() {
        if (n_ == 0) return;
        std::vector<std::size_t> pass(n_, 0); // the pass in which a record stops being deferred
        std::vector<std::size_t> pending(n_, 0);
        std::vector<stamp> latest(n_, 0); // when the last of its names became done
        std::unordered_map<std::string_view, std::vector<std::size_t>> waiting;
        queue_type ready;

        for (std::size_t i = 0; i < n_; ++i) {
            zud *d = deps_[i];
            if (d->status == ZUD_INSTALLED) {
                d->level = 0;
                done_.emplace(name_of(d), 0);
            } else {
                d->level = 1;
            }
        }
        for (std::size_t i = 0; i < n_; ++i) {
            const zud *d = deps_[i];
            if (d->status == ZUD_INSTALLED) continue;
            if (!d->circular && d->package && d->package->depends) {
                std::unordered_set<std::string_view> needs;
                for (char **p = d->package->depends; *p; ++p) {
                    std::string_view need = zu::dep_name(*p);
                    if (done_.count(need) || !needs.insert(need).second) continue;
                    waiting[need].push_back(i);
                    ++pending[i];
                }
            }
            if (pending[i] == 0) ready.emplace(at(ready_pass(0, i), i), i);
        }

        std::vector<std::size_t> made_done(n_ + 2, 0);
        while (!ready.empty()) {
            const auto [when, i] = ready.top();
            ready.pop();
            const std::string_view name = name_of(deps_[i]);
            if (auto it = done_.find(name); it != done_.end()) {
                pass[i] = ready_pass(it->second, i); // passed over from then on
                continue;
            }
            done_.emplace(name, when);
            pass[i] = pass_of(when);
            ++made_done[pass[i]];
            auto w = waiting.find(name);
            if (w == waiting.end()) continue;
            for (std::size_t j : w->second) {
                latest[j] = std::max(latest[j], when);
                if (--pending[j] == 0) ready.emplace(at(ready_pass(latest[j], j), j), j);
            }
            waiting.erase(w);
        }

        // Records never ready are passed over once another record of their name is done;
        // the rest stay deferred to the end.
        std::size_t deepest = 0;
        bool stuck = false;
        for (std::size_t i = 0; i < n_; ++i) {
            const zud *d = deps_[i];
            if (d->status == ZUD_INSTALLED || pass[i]) {
                deepest = std::max(deepest, pass[i]);
                continue;
            }
            if (auto it = done_.find(name_of(d)); it != done_.end()) {
                pass[i] = ready_pass(it->second, i);
                deepest = std::max(deepest, pass[i]);
            } else {
                stuck = true;
            }
        }
        // The passes end with the first that defers nothing or makes nothing done.
        std::size_t last = 1;
        while ((stuck || deepest > last) && made_done[last] > 0) ++last;

        for (std::size_t i = 0; i < n_; ++i) {
            zud *d = deps_[i];
            if (d->status == ZUD_INSTALLED) continue;
            d->level = static_cast<int>(pass[i] && pass[i] <= last ? pass[i] : last + 1);
        }
        std::stable_sort(deps_, deps_ + n_,
                         [](const zud *a, const zud *b) { return a->level > b->level; });
    }

  private:
    using entry = std::pair<stamp, std::size_t>;
    using queue_type = std::priority_queue<entry, std::vector<entry>, std::greater<entry>>;

    stamp at(std::size_t pass, std::size_t pos) const {
        return static_cast<stamp>(pass) * (n_ + 1) + pos + 1;
    }
    std::size_t pass_of(stamp s) const { return static_cast<std::size_t>(s / (n_ + 1)); }

    // The first pass in which, at position pos, a name done at s counts as done.
    std::size_t ready_pass(stamp s, std::size_t pos) const {
        if (s == 0) return 1;
        const std::size_t p = pass_of(s);
        const std::size_t where = static_cast<std::size_t>(s % (n_ + 1)) - 1;
        return where < pos ? p : p + 1;
    }

    zud **deps_;
    std::size_t n_;
    std::unordered_map<std::string_view, stamp> done_;
};

} // namespace

namespace zu::plan {

void settle_order(std::vector<unique_zud> &deps) {
    // Positions in the order of installation: the plan's last entry first.
    const std::size_t m = deps.size();
    auto at_install = [m](std::size_t plan_pos) { return m - 1 - plan_pos; };
    std::unordered_map<std::string_view, std::size_t> where;
    for (std::size_t k = 0; k < m; ++k) where.emplace(name_of(deps[k].get()), at_install(k));

    std::vector<std::size_t> unmet(m, 0);
    std::vector<std::vector<std::size_t>> users(m);
    for (std::size_t k = 0; k < m; ++k) {
        const zud *d = deps[k].get();
        if (!d->package || !d->package->depends) continue;
        const std::size_t self = at_install(k);
        std::unordered_set<std::size_t> needs;
        for (char **p = d->package->depends; *p; ++p) {
            auto it = where.find(zu::dep_name(*p));
            if (it == where.end() || it->second == self || !needs.insert(it->second).second)
                continue;
            users[it->second].push_back(self);
            ++unmet[self];
        }
    }

    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> ready;
    for (std::size_t u = 0; u < m; ++u)
        if (unmet[u] == 0) ready.push(u);
    std::vector<bool> placed(m, false);
    std::vector<std::size_t> order;
    order.reserve(m);
    std::size_t lowest = 0; // below it everything is placed
    while (order.size() < m) {
        std::size_t u;
        if (!ready.empty()) {
            u = ready.top();
            ready.pop();
            if (placed[u]) continue;
        } else {
            // Packages that need each other: the first of them in the given order goes first.
            while (placed[lowest]) ++lowest;
            u = lowest;
        }
        placed[u] = true;
        order.push_back(u);
        for (std::size_t v : users[u])
            if (unmet[v] > 0 && --unmet[v] == 0 && !placed[v]) ready.push(v);
    }

    std::vector<unique_zud> settled(m);
    for (std::size_t i = 0; i < m; ++i) settled[m - 1 - i] = std::move(deps[at_install(order[i])]);
    deps = std::move(settled);
}

bool sort_deps(zud **deps) {
    if (!deps) return true;
    return zu::c_boundary(false, [&] {
        orderer(deps).run();
        return true;
    });
}

} // namespace zu::plan

extern "C" {

void zuds_sort(zud ***deps) {
    // Without memory the levels may be half set and the order is the walk's.
    if (deps) zu::plan::sort_deps(*deps);
}

} // extern "C"
