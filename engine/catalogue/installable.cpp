// What may be installed: the catalogue's records of packages that are not installed,
// optionally only the newest of each name and variant.
//
// The choice of the newest record is zum_findone's on the whole list found, for each
// record's own name and variant. Asking it once per record would walk the list once per
// record; the records are grouped by name instead, which gives the same choices and, since
// zum_findone passes silently over other names, the same messages.
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zu::find::variant_choice;

// The variant a record asks zum_findone for: its own, NULL for the default variant.
const char *own_variant(const zuk_info &zui) {
    return zu::find::is_default_variant(zui) ? nullptr : zui.variant;
}

struct name_variant {
    std::string_view name;
    std::string_view variant;
    bool operator==(const name_variant &) const = default;
};

struct name_variant_hash {
    std::size_t operator()(const name_variant &k) const {
        const std::size_t a = std::hash<std::string_view>{}(k.name);
        const std::size_t b = std::hash<std::string_view>{}(k.variant);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// zum_findone's answer for each record of a list of named records, each asking for its own
// name and variant.
class newest_choice {
  public:
    newest_choice(std::vector<zuk_info *> &list, bool log) : list_(list), log_(log) {
        for (long i = 0; list_[static_cast<std::size_t>(i)]; ++i) {
            const zuk_info &r = *list_[static_cast<std::size_t>(i)];
            if (!r.name) continue;
            const std::string_view name(r.name);
            if (log_) {
                members_[name].push_back(i);
                continue;
            }
            // Without messages to write, each question is answered once, in one pass: a
            // named variant's answer depends on its own records only, the two others' on
            // every record of the name.
            any_.try_emplace(name, r.name, nullptr, false).first->second.consider(list_.data(), i);
            defaults_.try_emplace(name, r.name, "default", false)
                .first->second.consider(list_.data(), i);
            if (const char *v = own_variant(r)) {
                if (std::strcmp(v, "default") == 0) continue;
                named_.try_emplace(name_variant{name, v}, r.name, v, false)
                    .first->second.consider(list_.data(), i);
            }
        }
    }

    // The index zum_findone would give for the record at i.
    long chosen_for(long i) {
        const zuk_info &r = *list_[static_cast<std::size_t>(i)];
        const char *v = own_variant(r);
        const std::string_view name(r.name);
        if (log_) {
            variant_choice choice(r.name, v, true);
            for (long m : members_[name]) choice.consider(list_.data(), m);
            return choice.chosen();
        }
        if (!v) return any_.at(name).chosen();
        if (std::strcmp(v, "default") == 0) return defaults_.at(name).chosen();
        return named_.at(name_variant{name, v}).chosen();
    }

  private:
    std::vector<zuk_info *> &list_;
    bool log_;
    std::unordered_map<std::string_view, std::vector<long>> members_;
    std::unordered_map<std::string_view, variant_choice> any_;
    std::unordered_map<std::string_view, variant_choice> defaults_;
    std::unordered_map<name_variant, variant_choice, name_variant_hash> named_;
};

// The search and the rules every list of installable packages follows; each record found
// goes to `to` with its verdict, in the search's order.
int walk_new(zum_handle *h, void *conn, const char *name, const char *variant, ekva *attrs,
             int newest, const zum_new_receiver &to) {
    zuk_info **raw = nullptr;
    const int n = zum_findpkg(conn, name, variant, nullptr, 5, attrs, &raw);
    zu::c_ptr<zuk_info *, zum_zui_list_free> found(raw);
    if (n <= 0) return n;

    zu::unique_arr names(zum_list_arr(h, 0));
    std::unordered_set<std::string_view> installed;
    for (char **p = names.get(); p && *p; ++p) installed.insert(*p);
    if (to.found) to.found(n, to.data);

    // The records zum_findone may choose among: a package for another machine never is.
    const std::size_t total = zu::find::list_size(raw);
    std::vector<zuk_info *> fit;
    std::vector<long> at(total, -1);
    fit.reserve(total + 1);
    for (std::size_t i = 0; i < total; ++i) {
        if (!zu::find::arch_fits(h, *raw[i], false)) continue;
        at[i] = static_cast<long>(fit.size());
        fit.push_back(raw[i]);
    }
    fit.push_back(nullptr);

    const bool log = zu::find::debug_visible();
    std::optional<newest_choice> choice;
    if (newest) choice.emplace(fit, log);
    for (std::size_t i = 0; i < total; ++i) {
        const zuk_info &r = *raw[i];
        const zuk_info *chosen = nullptr;
        zum_new_verdict verdict = ZUM_NEW_OFFERED;
        if (at[i] < 0) {
            zu::find::arch_fits(h, r, true);
            verdict = ZUM_NEW_FOREIGN;
        } else if (!r.name) {
            verdict = ZUM_NEW_NAMELESS;
        } else if (installed.count(r.name)) {
            verdict = ZUM_NEW_INSTALLED;
        } else if (choice) {
            const long pick = choice->chosen_for(at[i]);
            if (pick != at[i]) {
                verdict = ZUM_NEW_OLDER;
                if (pick >= 0) chosen = fit[static_cast<std::size_t>(pick)];
            }
        }
        if (to.record && !to.record(&r, verdict, chosen, to.data)) break;
    }
    return n;
}

// zum_findpkg_new's list and messages, built from the verdicts.
struct new_list {
    zu::find::record_list out;
    bool short_of_memory = false;

    static int take(const zuk_info *zui, zum_new_verdict verdict, const zuk_info *, void *data) {
        auto &self = *static_cast<new_list *>(data);
        switch (verdict) {
        case ZUM_NEW_FOREIGN:
            return 1;
        case ZUM_NEW_NAMELESS:
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Skipping %s, it has no name", zuk_puname(zui));
            return 1;
        case ZUM_NEW_INSTALLED:
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Skipping %s, it is installed", zuk_puname(zui));
            return 1;
        case ZUM_NEW_OLDER:
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Skipping %s, older than the newest version",
                 zuk_puname(zui));
            return 1;
        case ZUM_NEW_OFFERED:
            break;
        }
        zuk_info *copy = zuk_info_copy(zui);
        try {
            if (!copy) throw std::bad_alloc();
            self.out.push(copy);
        } catch (const std::bad_alloc &) {
            self.short_of_memory = true;
            return 0;
        }
        zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Adding %s", zuk_puname(zui));
        return 1;
    }
};

int findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant, ekva *attrs,
                int newest, zuk_info ***result) {
    new_list list;
    const zum_new_receiver to{nullptr, new_list::take, &list};
    const int n = walk_new(h, conn, name, variant, attrs, newest, to);
    if (n <= 0 || list.short_of_memory) return n <= 0 ? n : 0;
    const int count = static_cast<int>(list.out.size());
    // Made with room for every record found, whatever was left out.
    *result = list.out.release(false, static_cast<std::size_t>(n));
    return count;
}

} // namespace

extern "C" {

int zum_findpkg_new_walk(zum_handle *h, void *conn, const char *name, const char *variant,
                         ekva *attrs, int newest, const zum_new_receiver *to) {
    if (!to) return 0;
    return zu::c_boundary(0, [&] { return walk_new(h, conn, name, variant, attrs, newest, *to); });
}

int zum_findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant, ekva *attrs,
                    int newest, zuk_info ***result) {
    if (!result) return 0;
    return zu::c_boundary(
        0, [&] { return findpkg_new(h, conn, name, variant, attrs, newest, result); });
}

} // extern "C"
