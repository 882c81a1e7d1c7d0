// Planning a whole request before anything changes, so that a request with one bad part
// changes nothing: every name is found and every dependency resolved first.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan_delete.h"
#include "engine/zuf.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

// The pointer leads into v's own string, so it is good only while the selection lives unchanged.
// NULL means the choice was not given.
const char *opt(const std::optional<std::string> &v) {
    return v ? v->c_str() : nullptr;
}

// Each request once, in the order first given.
std::vector<std::string> once(const std::vector<std::string> &requests) {
    std::vector<std::string> out;
    // The set only answers whether a request was seen, and the vector keeps the order: b, a, b
    // becomes b, a.
    std::set<std::string, std::less<>> seen;
    for (const std::string &r : requests)
        if (seen.insert(r).second) out.push_back(r);
    return out;
}

zut *plan_one_install(session &s, const target &t, const selection &sel) {
    return plan_install_item(s, t, sel);
}

// The package files among the targets, read with their signatures checked, for the plans to
// take dependencies from.
void read_named_files(session &s, const std::vector<target> &targets) {
    // Emptied first, so that files named in an earlier request are not offered to this one. A file
    // that cannot be read is left out here, so named_files may be shorter than targets and must
    // not be indexed alongside it.
    s.named_files.clear();
    for (const target &t : targets)
        if (t.is_file)
            if (zuk_info *zui = zum_zuf_info(s.handle(), t.arg.c_str(), 1))
                s.named_files.emplace_back(zui);
}

// The targets with every package file after the named files it needs (as far as they do
// not need each other), the rest in the order given.
std::vector<target> files_in_need_order(session &s, const std::vector<target> &targets) {
    // Only package files go in here: a dependency on a package requested from the catalogue does
    // not affect the order.
    std::set<std::string, std::less<>> named;
    for (const target &t : targets)
        if (t.is_file) named.insert(t.name);
    auto needs_of = [&](const std::string &name) {
        std::vector<std::string> out;
        for (const zu::unique_zui &f : s.named_files)
            if (f && f->name && name == f->name)
                for (char **d = f->depends; d && *d; ++d)
                    if (named.count(zu::dep_name(*d))) out.emplace_back(zu::dep_name(*d));
        return out;
    };
    std::vector<target> out;
    // The ordering is a depth-first walk. placed holds the names already in out, and visiting
    // those whose needs are still being placed further up the call chain.
    std::set<std::string, std::less<>> placed, visiting;
    // A std::function, because the lambda calls itself by name.
    std::function<void(const target &)> place = [&](const target &t) {
        // A failed insert into visiting means a cycle. If a and b need each other, place(a) calls
        // place(b), which finds a being visited and returns to place b, and then a follows: b, a.
        // Without this test the recursion would not end.
        if (placed.count(t.name) || !visiting.insert(t.name).second) return;
        if (t.is_file)
            for (const std::string &need : needs_of(t.name))
                for (const target &other : targets)
                    if (other.is_file && other.name == need) place(other);
        visiting.erase(t.name);
        // A name enters out once, so a later target with the same package name is dropped.
        if (placed.insert(t.name).second) out.push_back(t);
    };
    for (const target &t : targets) place(t);
    return out;
}

zut *plan_one_update(session &s, const target &t, const selection &sel) {
    zut *item = nullptr;
    return zum_pre_update(s.handle(), s.conn(), t.arg.c_str(), opt(sel.variant),
                          t.is_file ? nullptr : opt(sel.version), nullptr, &item);
}

} // namespace

zut *plan_install_item(session &s, const target &t, const selection &sel) {
    zut *item = nullptr;
    // A package file is what it is; -o chooses among catalogue entries only.
    const char *variant = t.is_file ? nullptr : opt(sel.variant);
    const char *version = t.is_file ? nullptr : opt(sel.version);
    // The named files are handed over as a NULL-terminated array, so that a dependency can be met
    // by another file of the same request. The pointers are borrowed: s.named_files keeps
    // ownership and must stay unchanged during the call.
    if (!s.named_files.empty()) {
        std::vector<zuk_info *> files;
        for (const zu::unique_zui &f : s.named_files) files.push_back(f.get());
        files.push_back(nullptr);
        return zum_pre_install_among(s.handle(), s.conn(), t.arg.c_str(), variant, version,
                                     files.data(), &item);
    }
    return zum_pre_install(s.handle(), s.conn(), t.arg.c_str(), variant, version, nullptr, &item);
}

void flush_ui_text(bool as_error) {
    if (!zumui || !zumui->text) return;
    std::string_view text = zumui->text;
    // Prints line by line and skips empty lines, so "a\n\nb" gives a and b; the last line needs no
    // newline. Each line is copied into a string because the view's pieces are not terminated.
    // When it is not an error and zumui->level is 0, nothing is printed.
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
    // Left until after the loop, because the view points into zumui->text.
    zumui_line_new(zumui, "");
}

bool plan_install(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out) {
    // A bad request clears ok but the loop goes on, so that one run reports every problem. On
    // false, out may therefore still hold the plans of the good requests.
    bool ok = true;
    std::vector<target> targets;
    std::vector<std::string> given;
    for (const std::string &r : once(requests)) {
        std::optional<target> t = resolve_target(s, r);
        if (!t) {
            ok = false;
            continue;
        }
        targets.push_back(*t);
        // given runs parallel to targets: the same index holds the text the target was resolved
        // from.
        given.push_back(r);
    }
    // All targets are resolved and all files read before the first plan is made, since
    // plan_install_item looks for dependencies in s.named_files.
    read_named_files(s, targets);
    for (const target &t : files_in_need_order(s, targets)) {
        std::string r;
        // The ordering broke the match by index, so the request's text is found again through the
        // target's arg.
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (targets[i].arg == t.arg) r = given[i];
        // Not a failure: ok stays as it was and the other targets are still planned.
        if (is_installed(s, t.name)) {
            status("%s is already installed", t.name.c_str());
            continue;
        }
        unique_zut item(plan_one_install(s, t, sel));
        if (!item) {
            explain_install_failure(s, t, sel);
            ok = false;
            continue;
        }
        out.push_back({r, t, 'I', std::move(item)});
    }
    return ok;
}

namespace {

// An update of everything never leaves one out without saying so.
void note_held_back(session &s, const target &t, const selection &sel) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed) return;
    held_back h{t.name, installed->version ? installed->version : "", "", ""};
    // The caller comes here when no update could be planned. An update on offer is listed with the
    // reason it failed; otherwise one that exists only for another architecture is mentioned. With
    // neither, the package is simply current and is not listed.
    if (update_on_offer(s, t, sel)) {
        h.reason = update_failure_reason(s, t, sel, h.new_version);
    } else if (std::optional<std::string> v = update_for_other_arch(s, t.name)) {
        h.new_version = *v;
        h.reason = t.name + " " + *v + " is not made for this machine's architecture";
    } else {
        return;
    }
    s.held.push_back(std::move(h));
}

// Why an update of name to version would leave an installed package without the version it
// needs ("" when none would be).
std::string broken_constraint(session &s, const std::string &name, const char *version) {
    zuk_info **raw = nullptr;
    if (zum_list_zui(s.handle(), nullptr, 1, &raw) < 0) return "";
    // Owns the list from here, so it is released on either return while the loop goes on reading
    // through raw.
    unique_zui_list list(raw);
    // Looks through the dependencies of every installed package for those that name this one and
    // are not met by the new version. Only the first conflict is returned, in the form "app 2.0
    // needs ..." with the dependency as recorded.
    for (zuk_info **p = raw; p && *p; ++p)
        for (char **d = (*p)->depends; d && *d; ++d)
            if (zuk_dep_names(*d, name.c_str()) && !zuk_dep_met(*d, version))
                return std::string((*p)->name) + " " + ((*p)->version ? (*p)->version : "") +
                       " needs " + *d;
    return "";
}

// A held package with an update on offer is listed with the version it is kept from.
void note_held(session &s, const target &t, const selection &sel) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed) return;
    held_back h{t.name, installed->version ? installed->version : "", "", "held"};
    // This plan is made only to learn the new version. It never reaches out and is freed when the
    // if statement ends. If planning fails, update_failure_reason is called for the version it
    // fills in, and its text is dropped.
    if (unique_zut item{plan_one_update(s, t, sel)}; item && item->package)
        h.new_version = item->package->version ? item->package->version : "";
    else if (update_on_offer(s, t, sel))
        update_failure_reason(s, t, sel, h.new_version);
    else
        return;
    s.held.push_back(std::move(h));
}

} // namespace

bool plan_upgrade(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out) {
    // Decides how trouble is treated below: for a named package it is an error that clears ok,
    // while in an update of everything the package is recorded in s.held and the rest goes ahead.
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
        // Tested before an update is planned. A package that is not installed never gets here, so
        // a hold does not stop the install above.
        if (zum_is_held(s.handle(), t->name.c_str())) {
            if (all) {
                note_held(s, *t, sel);
                continue;
            }
            complain("%s is held, so it is not upgraded (pzum unhold %s lets it be)",
                     t->name.c_str(), t->name.c_str());
            ok = false;
            continue;
        }
        unique_zut item(plan_one_update(s, *t, sel));
        // Points into item's package, so it may be used only until item is moved into out.
        const char *to = item && item->package ? item->package->version : nullptr;
        if (const std::string why = item ? broken_constraint(s, t->name, to) : ""; !why.empty()) {
            if (!all) {
                complain("%s cannot be upgraded to %s: %s", t->name.c_str(), to ? to : "",
                         why.c_str());
                ok = false;
                continue;
            }
            // Read again just for the version to report. The finished plan is dropped with item,
            // so the update is not carried out.
            zu::unique_zui installed(zum_zul_info(s.handle(), t->name.c_str()));
            s.held.push_back({t->name, installed && installed->version ? installed->version : "",
                              to ? to : "", why});
            continue;
        }
        if (item) {
            out.push_back({r, *t, 'U', std::move(item)});
        } else if (all) {
            note_held_back(s, *t, sel);
        } else if (update_on_offer(s, *t, sel)) {
            explain_update_failure(s, *t, sel);
            ok = false;
        } else if (sel.version) {
            // A version was asked for by name, so failing to find it is an error and not "up to
            // date".
            explain_update_failure(s, *t, sel);
            ok = false;
        } else {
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
    // With no installed name left there is nothing to ask the engine; ok is already false if a
    // name was refused.
    if (wanted.empty()) return ok;
    // The whole request at once: what needs a package may go in the same request.
    std::vector<const char *> args;
    // The pointers borrow from the strings in wanted, which must not change until the engine call
    // is over.
    for (const std::string &n : wanted) args.push_back(n.c_str());
    zut **plans =
        zum_pre_delete_set(s.handle(), args.data(), static_cast<int>(args.size()), only ? 1 : 0);
    // The engine's messages are shown either way: as errors when there are no plans, otherwise as
    // status lines.
    flush_ui_text(!plans);
    if (!plans) return false;
    add_removals(plans, wanted, out);
    return ok;
}

void add_removals(zut **plans, const std::vector<std::string> &names, std::vector<planned> &out) {
    // The names that have a plan of their own, so that the second loop can tell which of the
    // requested ones have none.
    std::set<std::string, std::less<>> headed;
    for (zut **p = plans; p && *p; ++p) {
        unique_zut item(*p);
        target t;
        // The name is copied out before item moves into out, since the package belongs to the
        // plan.
        t.arg = t.name = item->package->name;
        headed.insert(t.name);
        out.push_back({t.name, t, 'D', std::move(item)});
    }
    std::free(plans); // the plans are out's now
    // A named package that goes along with another one is passed over when its turn comes.
    for (const std::string &name : names) {
        // If a and b are requested and the engine returns one plan, headed a, then out gets a with
        // its plan and b with a null item. Whoever carries out the plans must expect a 'D' entry
        // without an item.
        if (headed.count(name)) continue;
        target t;
        t.arg = t.name = name;
        out.push_back({name, t, 'D', nullptr});
    }
}

} // namespace pz
