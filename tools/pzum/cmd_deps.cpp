// autoremove and mark: the reason a package is installed (asked for, or brought in as a
// dependency of another) and the dependencies nothing needs any more.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/inventory.h"
#include "engine/plan_delete.h"
#include "engine/repair.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Every package of the plans, in the order they would go.
std::vector<std::string> names_in(zut **plans) {
    // Each plan gives its own package first, then those among its dependencies that have a package
    // record. A null list gives no names, and repeated names are kept.
    std::vector<std::string> out;
    for (zut **p = plans; p && *p; ++p) {
        out.emplace_back((*p)->package->name);
        for (zud **d = (*p)->deps; d && *d; ++d)
            if ((*d)->package) out.emplace_back((*d)->package->name);
    }
    return out;
}

// The packages autoremove would take now.
std::set<std::string> unneeded_now(session &s) {
    // The plan is made only to read the names from it and is never carried out. They are copied
    // out first, since the records cannot be used once the list is freed.
    zut **plans = zum_pre_autoremove(s.handle());
    std::vector<std::string> names = names_in(plans);
    zum_zut_list_free(plans);
    return {names.begin(), names.end()};
}

// An installed package that depends on name, other than name itself; "" when none does.
std::string a_dependent(session &s, const std::string &name) {
    // Takes the first one the engine lists. The package itself is skipped, because a
    // self-dependency is no reason to keep it.
    zu::unique_arr users(zum_dependson(s.handle(), name.c_str()));
    for (char **u = users.get(); u && *u; ++u)
        if (name != *u) return *u;
    return "";
}

// Takes the lock before the caller reads any record, so that what it decides on still holds when
// it writes. A dry run goes without, as it changes nothing. run_removals relies on this: outside a
// dry run it assumes the inventory is already locked.
int start_locked(session &s) {
    int rc = s.start(false);
    if (rc == kOk && !s.opts().dry_run) rc = s.lock();
    if (rc == kOk) rc = s.ui();
    return rc;
}

// Type 'X' stands for a package asked for, 'D' for a dependency, whose head names a package that
// needs it. A null history means that no entry is written.
bool set_reason(session &s, const zuk_info *zui, char type, const std::string &head,
                history_log *history) {
    // A mark of its own is a request in the history; one after an install is part of it.
    const std::string version = zui->version ? zui->version : "";
    // The version is given as both the old and the new one, since a mark leaves it alone. The
    // entry is added before the engine call and confirmed by last_done() only when that succeeded.
    if (history)
        history->add({"mark", zui->name, zui->variant ? zui->variant : "", version, version,
                      type == 'X' ? "requested" : "dependency", head, false, "", ""});
    if (zum_fixinst_zuk(s.handle(), zui, type, head.empty() ? nullptr : head.c_str()) == 0) {
        if (history) history->last_done();
        return true;
    }
    complain("cannot change the install reason of %s", zui->name);
    return false;
}

} // namespace

int cmd_autoremove(session &s, const command_line &cl) {
    cl.only_options({});
    if (!cl.operands.empty()) throw usage_error{"autoremove takes no arguments"};
    if (s.opts().dry_run) check_plan_format(s.opts(), "autoremove");
    int rc = start_locked(s);
    if (rc != kOk) return rc;
    zut **raw = zum_pre_autoremove(s.handle());
    // Null means that planning failed; having nothing to remove shows as an empty list of names
    // further down.
    if (!raw) {
        complain("cannot tell which packages are still needed");
        return kFailed;
    }
    // The names are read before raw is handed to add_removals; raw is not used after that call.
    const std::vector<std::string> names = names_in(raw);
    std::vector<planned> plans;
    add_removals(raw, {}, plans);
    if (names.empty()) {
        status("nothing to remove: every package installed as a dependency is still needed");
        return kOk;
    }
    for (const std::string &n : names)
        status(s.opts().dry_run ? "%s is no longer needed; it would be removed"
                                : "%s is no longer needed; removing it",
               n.c_str());
    // The lock from start_locked is still held here, so the plans match the inventory they were
    // made from.
    return run_removals(s, plans);
}

int cmd_mark(session &s, const command_line &cl) {
    cl.only_options({"--explicit", "--dependency"});
    const bool explicit_ = cl.has("--explicit");
    // The two are equal when neither option or both were given, so one test refuses both cases.
    if (explicit_ == cl.has("--dependency"))
        throw usage_error{"mark: say --explicit or --dependency"};
    if (cl.operands.empty()) throw usage_error{"mark: name the packages"};
    int rc = start_locked(s);
    if (rc != kOk) return rc;
    // Every name first: a request with a wrong name changes nothing.
    std::vector<zu::unique_zui> records;
    bool ok = true;
    std::set<std::string> seen;
    for (const std::string &name : cl.operands) {
        // A name given twice is handled once; otherwise the second round would work from a record
        // read before the first one changed it.
        if (!seen.insert(name).second) continue;
        zu::unique_zui zui(zum_zul_info(s.handle(), name.c_str()));
        if (!zui) {
            complain("%s is not installed", name.c_str());
            ok = false;
            continue;
        }
        records.push_back(std::move(zui));
    }
    // Waits until the loop is over, so that each wrong name has been reported and not just the
    // first.
    if (!ok) return kFailed;
    const bool dry = s.opts().dry_run;
    history_log history(s);
    for (const zu::unique_zui &zui : records) {
        const char *name = zui->name;
        // Any install type other than 'D' counts as explicitly installed.
        const bool is_dependency = zui->install_type == 'D';
        if (explicit_ && !is_dependency) {
            status("%s is already marked as explicitly installed", name);
        } else if (explicit_) {
            // In a dry run the left side keeps set_reason from being called, so only the message
            // below is printed. If a mark fails, the command stops there, and the packages marked
            // before it keep their new reason.
            if (!dry && !set_reason(s, zui.get(), 'X', "", &history)) return kFailed;
            status(dry ? "%s would be marked as explicitly installed"
                       : "%s is now marked as explicitly installed",
                   name);
        } else if (is_dependency) {
            status("%s is already marked as a dependency", name);
        } else {
            // Its head is a package that needs it, so a removal of that one may take it along.
            const std::string head = a_dependent(s, name);
            if (!dry && !set_reason(s, zui.get(), 'D', head, &history)) return kFailed;
            if (!head.empty())
                status(dry ? "%s would be marked as a dependency of %s"
                           : "%s is now marked as a dependency of %s",
                       name, head.c_str());
            else
                status(dry ? "%s would be marked as a dependency; nothing installed needs it"
                           : "%s is now marked as a dependency; nothing installed needs it, so "
                             "pzum autoremove removes it",
                       name);
        }
    }
    history.finish(true);
    return kOk;
}

// Runs after a successful install, for named packages that are recorded as dependencies, such as
// one that was already there and so needed no installing. Names without an installed record are
// skipped. locked says whether the caller already holds the inventory lock; an install that
// changed nothing arrives without it.
int mark_named_explicit(session &s, bool locked, const std::vector<std::string> &names) {
    std::set<std::string> seen;
    for (const std::string &name : names) {
        if (!seen.insert(name).second) continue;
        zu::unique_zui zui(zum_zul_info(s.handle(), name.c_str()));
        if (!zui || zui->install_type != 'D') continue;
        if (s.opts().dry_run) {
            status("%s was installed as a dependency; it would be marked as installed by "
                   "request",
                   name.c_str());
            continue;
        }
        // The lock is taken at the first name that needs a change and kept for the rest: with two
        // such names the second finds locked set. If no name needs a change, it is not taken at
        // all.
        if (!locked) {
            if (s.lock() != kOk) return kFailed;
            locked = true;
            // The lock's recovery may have changed it.
            zui.reset(zum_zul_info(s.handle(), name.c_str()));
            if (!zui || zui->install_type != 'D') continue;
        }
        // No history here, because this mark belongs to the install that came before it.
        if (!set_reason(s, zui.get(), 'X', "", nullptr)) return kFailed;
        status("%s was installed as a dependency; it is now marked as installed by request",
               name.c_str());
    }
    return kOk;
}

// Gives the names alone, with whatever else a dependency entry says cut off by dep_name, so that a
// changed version condition does not look like a dropped dependency. The list is empty when the
// package is not installed.
std::vector<std::string> installed_depends(session &s, const std::string &name) {
    std::vector<std::string> out;
    zu::unique_zui zui(zum_zul_info(s.handle(), name.c_str()));
    for (char **d = zui ? zui->depends : nullptr; d && *d; ++d) out.emplace_back(zu::dep_name(*d));
    return out;
}

// Must run after the update, with old_depends read before it, since the new list comes from the
// installed record. Example: old a, b, b and new a, c leave b as the only dropped name.
void note_dropped_dependencies(session &s, const std::string &name,
                               const std::vector<std::string> &old_depends) {
    const std::vector<std::string> now = installed_depends(s, name);
    std::vector<std::string> dropped;
    for (const std::string &d : old_depends)
        if (std::find(now.begin(), now.end(), d) == now.end() &&
            std::find(dropped.begin(), dropped.end(), d) == dropped.end())
            dropped.push_back(d);
    if (dropped.empty()) return;
    // Worked out once for all dropped names, and only after the early return above, so an update
    // that drops nothing does not plan an autoremove.
    const std::set<std::string> unneeded = unneeded_now(s);
    for (const std::string &d : dropped) {
        zu::unique_zui zui(zum_zul_info(s.handle(), d.c_str()));
        // A package that is gone, or that was asked for by name, needs neither a hint nor a new
        // head.
        if (!zui || zui->install_type != 'D') continue;
        if (unneeded.count(d)) {
            status("%s no longer needs %s; pzum autoremove removes it", name.c_str(), d.c_str());
            continue;
        }
        // Still needed by another package: that one becomes the reason it is installed.
        const std::string other = a_dependent(s, d);
        // The head moves only if it named the updated package. If d was brought in by name and
        // other needs it too, other becomes its head; a head that already names some third package
        // is left as it is.
        if (zui->install_head && name == zui->install_head && !other.empty())
            zum_fixinst_zuk(s.handle(), zui.get(), 'D', other.c_str());
    }
}

} // namespace pz
