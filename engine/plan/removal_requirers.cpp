// The installed packages that depend on a package.
//
// A removal asks this for the package and again for every dependency it considers taking
// along, and each answer is a walk over the whole inventory. While a removal is being planned
// (an inventory_scope lives) the first walk is kept: later answers come from an index of
// dependency names, and only the entries that gave messages (non-directories, records that
// cannot be read) are looked at again, so every answer logs what a fresh walk would.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "engine/inventory/summary.h"
#include "engine/plan/internal.h"
#include "engine/plan_delete.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using zu::inventory::entry_kind;

// One reading of the installed directory.
struct snapshot {
    struct entry {
        std::string name;
        bool directory = false;
        zu::unique_zui record; // NULL for a non-directory or a record that cannot be read
    };
    std::vector<entry> entries;
    std::vector<std::size_t> noisy; // entries whose walk logs something
    std::unordered_map<std::string, std::vector<std::size_t>> dependents; // name -> entries
    bool close_failed = false;
    bool kept = false; // a walk has been kept
};

std::optional<snapshot> kept_walk;
snapshot *active = nullptr; // set while a scope lives
int scope_depth = 0;

// Result records in directory order, handed out as a NULL-terminated array.
class result_list {
  public:
    void add(std::size_t pos, zuk_info *rec) {
        zu::unique_zui owned(rec);
        items_.emplace_back(pos, std::move(owned));
    }
    zuk_info **release() {
        if (items_.empty()) return nullptr;
        std::stable_sort(items_.begin(), items_.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        auto **out = static_cast<zuk_info **>(std::calloc(items_.size() + 1, sizeof(zuk_info *)));
        if (!out) return nullptr;
        for (std::size_t i = 0; i < items_.size(); ++i) out[i] = items_[i].second.release();
        return out;
    }

  private:
    std::vector<std::pair<std::size_t, zu::unique_zui>> items_;
};

bool depends_on(const zuk_info *rec, const char *name) {
    return zuk_dep_list_has(rec->depends, name) != 0;
}

// The walk itself; with keep, what it read goes into keep.
zuk_info **walk(zum_handle *h, const zuk_info *zui, snapshot *keep, bool *opened = nullptr) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    if (!dir) return nullptr;
    result_list found;
    std::size_t pos = 0;
    zu::inventory::installed_visitor v;
    v.not_directory = [&](const char *name) {
        if (!keep) return;
        keep->noisy.push_back(keep->entries.size());
        keep->entries.push_back({name, false, nullptr});
    };
    v.unreadable = [&](const char *name) {
        zlog(LOG_LVL_DEBUG, "Failure parsing info for %s, skipping entry", name);
        if (!keep) return;
        keep->noisy.push_back(keep->entries.size());
        keep->entries.push_back({name, true, nullptr});
    };
    v.take = [&](zu::unique_zui rec) {
        if (depends_on(rec.get(), zui->name)) {
            zu::unique_zui copy(keep ? zuk_info_copy(rec.get()) : rec.release());
            if (copy) found.add(pos, copy.release());
        }
        if (keep) {
            const std::size_t at = keep->entries.size();
            for (char **p = rec->depends; p && *p; ++p) {
                auto &list = keep->dependents[std::string(zu::dep_name(*p))];
                if (list.empty() || list.back() != at) list.push_back(at);
            }
            std::string name = rec->name ? rec->name : "";
            keep->entries.push_back({std::move(name), true, std::move(rec)});
        }
        ++pos;
        return true;
    };
    const zu::inventory::pass_result r = zu::inventory::each_installed(h, v);
    if (!r.opened) return nullptr;
    if (opened) *opened = true;
    if (r.close_error) {
        zlog(LOG_LVL_WARNING, "zum_chk_delete_reqs: Failure closing directory %s", dir);
        if (keep) keep->close_failed = true;
    }
    return found.release();
}

// The same answer from the kept reading.
zuk_info **replay(zum_handle *h, const zuk_info *zui, const snapshot &s) {
    result_list found;
    for (std::size_t i : s.noisy) {
        const auto &e = s.entries[i];
        if (!e.directory) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e.name.c_str());
            continue;
        }
        // Read again, so that its messages come again and a record mended meanwhile counts.
        zu::unique_zui rec(zum_zul_info(h, e.name.c_str()));
        if (!rec) {
            zlog(LOG_LVL_DEBUG, "Failure parsing info for %s, skipping entry", e.name.c_str());
            continue;
        }
        if (depends_on(rec.get(), zui->name)) found.add(i, rec.release());
    }
    if (auto it = s.dependents.find(zui->name); it != s.dependents.end()) {
        for (std::size_t i : it->second) {
            zu::unique_zui copy(zuk_info_copy(s.entries[i].record.get()));
            if (copy) found.add(i, copy.release());
        }
    }
    if (s.close_failed) {
        const char *dir = zu::inventory::role_dir(h, "installed");
        zlog(LOG_LVL_WARNING, "zum_chk_delete_reqs: Failure closing directory %s", dir);
    }
    return found.release();
}

zuk_info **chk_delete_reqs(zum_handle *h, const zuk_info *zui) {
    if (!active) return walk(h, zui, nullptr);
    if (active->kept) return replay(h, zui, *active);
    // The first walk of the scope is kept; an inventory that cannot be read is tried again
    // next time, as a fresh walk would.
    snapshot fresh;
    bool opened = false;
    zuk_info **out = walk(h, zui, &fresh, &opened);
    if (opened) {
        fresh.kept = true;
        *active = std::move(fresh);
    }
    return out;
}

} // namespace

namespace zu::plan {

inventory_scope::inventory_scope() {
    if (scope_depth++ > 0) return;
    // Out of memory, every answer is a fresh walk.
    active = zu::c_boundary(nullptr, [] { return &kept_walk.emplace(); });
}

inventory_scope::~inventory_scope() {
    if (--scope_depth > 0) return;
    active = nullptr;
    kept_walk.reset();
}

} // namespace zu::plan

extern "C" {

zuk_info **zum_chk_delete_reqs(zum_handle *h, const zuk_info *zui) {
    if (!h || !zui || !zui->name) return nullptr;
    return zu::c_boundary(nullptr, [&] { return chk_delete_reqs(h, zui); });
}

} // extern "C"
