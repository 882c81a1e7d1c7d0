// Planning a whole request before anything changes, so that a request with one bad part
// changes nothing: every name is found and every dependency resolved first.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan_delete.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

const char *opt(const std::optional<std::string> &v) {
    return v ? v->c_str() : nullptr;
}

// Each request once, in the order first given.
std::vector<std::string> once(const std::vector<std::string> &requests) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const std::string &r : requests)
        if (seen.insert(r).second) out.push_back(r);
    return out;
}

zut *plan_one_install(session &s, const target &t, const selection &sel) {
    zut *item = nullptr;
    // A package file is what it is; -o chooses among catalogue entries only.
    return zum_pre_install(s.handle(), s.conn(), t.arg.c_str(),
                           t.is_file ? nullptr : opt(sel.variant),
                           t.is_file ? nullptr : opt(sel.version), nullptr, &item);
}

zut *plan_one_update(session &s, const target &t, const selection &sel) {
    zut *item = nullptr;
    return zum_pre_update(s.handle(), s.conn(), t.arg.c_str(), opt(sel.variant),
                          t.is_file ? nullptr : opt(sel.version), nullptr, &item);
}

} // namespace

void flush_ui_text(bool as_error) {
    if (!zumui || !zumui->text) return;
    std::string_view text = zumui->text;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string line(text.substr(0, nl));
        if (!line.empty()) {
            if (as_error)
                complain("%s", line.c_str());
            else if (zumui->level > 0)
                status("%s", line.c_str());
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    zumui_line_new(zumui, "");
}

bool plan_install(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out) {
    bool ok = true;
    for (const std::string &r : once(requests)) {
        std::optional<target> t = resolve_target(s, r);
        if (!t) {
            ok = false;
            continue;
        }
        if (is_installed(s, t->name)) {
            status("%s is already installed", t->name.c_str());
            continue;
        }
        unique_zut item(plan_one_install(s, *t, sel));
        if (!item) {
            explain_install_failure(s, *t, sel);
            ok = false;
            continue;
        }
        out.push_back({r, *t, 'I', std::move(item)});
    }
    return ok;
}

bool plan_upgrade(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out) {
    const bool all = requests.empty();
    std::vector<std::string> names;
    if (all) {
        zu::unique_arr installed(zum_list_arr(s.handle(), 1));
        for (char **p = installed.get(); p && *p; ++p) names.emplace_back(*p);
    } else {
        names = once(requests);
    }
    bool ok = true;
    for (const std::string &r : names) {
        std::optional<target> t = resolve_target(s, r);
        if (!t) {
            ok = false;
            continue;
        }
        if (!is_installed(s, t->name)) {
            // Upgrading what is not there yet means installing it.
            unique_zut item(plan_one_install(s, *t, sel));
            if (!item) {
                explain_install_failure(s, *t, sel);
                ok = false;
                continue;
            }
            out.push_back({r, *t, 'I', std::move(item)});
            continue;
        }
        unique_zut item(plan_one_update(s, *t, sel));
        if (item) {
            out.push_back({r, *t, 'U', std::move(item)});
        } else if (!all && update_on_offer(s, *t, sel)) {
            explain_update_failure(s, *t, sel);
            ok = false;
        } else if (!all && sel.version) {
            explain_update_failure(s, *t, sel);
            ok = false;
        } else if (!all) {
            status("%s is up to date", t->name.c_str());
        }
    }
    return ok;
}

bool plan_remove(session &s, const std::vector<std::string> &names, bool only,
                 std::vector<planned> &out) {
    bool ok = true;
    std::vector<std::string> wanted;
    for (const std::string &name : once(names)) {
        if (is_installed(s, name)) {
            wanted.push_back(name);
            continue;
        }
        complain("%s is not installed", name.c_str());
        ok = false;
    }
    if (wanted.empty()) return ok;
    // The whole request at once: what needs a package may go in the same request.
    std::vector<const char *> args;
    for (const std::string &n : wanted) args.push_back(n.c_str());
    zut **plans =
        zum_pre_delete_set(s.handle(), args.data(), static_cast<int>(args.size()), only ? 1 : 0);
    flush_ui_text(!plans);
    if (!plans) return false;
    add_removals(plans, wanted, out);
    return ok;
}

void add_removals(zut **plans, const std::vector<std::string> &names, std::vector<planned> &out) {
    std::set<std::string, std::less<>> headed;
    for (zut **p = plans; p && *p; ++p) {
        unique_zut item(*p);
        target t;
        t.arg = t.name = item->package->name;
        headed.insert(t.name);
        out.push_back({t.name, t, 'D', std::move(item)});
    }
    std::free(plans); // the plans are out's now
    // A named package that goes along with another one is passed over when its turn comes.
    for (const std::string &name : names) {
        if (headed.count(name)) continue;
        target t;
        t.arg = t.name = name;
        out.push_back({name, t, 'D', nullptr});
    }
}

} // namespace pz
