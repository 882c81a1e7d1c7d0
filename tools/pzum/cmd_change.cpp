// install, upgrade and remove: plan the whole request, then carry the plans out one by one
// under the inventory lock. A plan made before an earlier part of the request ran is made
// again, since that part may have installed, updated or removed what it names. Install and
// upgrade plan without a lock and download under the catalogue lock only, so a slow mirror
// holds no other command up; when the inventory changed before its lock was had, every plan is made
// again.
#include <string>

#include <sys/stat.h>

#include "engine/install.h"
#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "engine/update.h"
#include "tools/pzum/engine_messages.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/kept_files.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

// Turns a command line into a list of plans and either prints them or carries them out in order.
// Each command checks its arguments, opens the session through begin, has its plans made and hands
// them to finish, which writes them in a dry run and otherwise calls execute. Once execute has
// carried out one plan, it sends each later one through replan, which makes it afresh, drops it
// because an earlier part already did the work, or ends the request.
enum class replan_result { ready, skip, failed };

// The pointer belongs to the optional and is valid only while that stays unchanged; an unset value
// becomes null.
const char *opt(const std::optional<std::string> &v) {
    return v ? v->c_str() : nullptr;
}

replan_result replan(session &s, planned &p, const selection &sel, bool only) {
    zut *raw = nullptr;
    const target &t = p.what;
    switch (p.action) {
    case 'I':
        if (is_installed(s, t.name)) {
            status("%s was installed earlier in this request", t.name.c_str());
            return replan_result::skip;
        }
        p.item.reset(plan_install_item(s, t, sel));
        if (!p.item) explain_install_failure(s, t, sel);
        break;
    case 'U':
        p.item.reset(zum_pre_update(s.handle(), s.conn(), t.arg.c_str(), opt(sel.variant),
                                    t.is_file ? nullptr : opt(sel.version), nullptr, &raw));
        if (!p.item && !update_on_offer(s, t, sel)) {
            status("%s was brought up to date earlier in this request", t.name.c_str());
            return replan_result::skip;
        }
        if (!p.item) explain_update_failure(s, t, sel);
        break;
    case 'R':
        p.item = plan_one_reinstall(s, t);
        break;
    default:
        if (!is_installed(s, t.name)) {
            status("%s was removed earlier in this request", t.name.c_str());
            return replan_result::skip;
        }
        // Removals are planned as a whole under the lock: what ran before was foreseen.
        if (p.item) return replan_result::ready;
        p.item.reset(zum_pre_delete(s.handle(), t.name.c_str(), only ? 1 : 0, &raw));
        flush_ui_text(!p.item);
        break;
    }
    return p.item ? replan_result::ready : replan_result::failed;
}

int carry_out(session &s, planned &p) {
    zut *item = p.item.get();
    switch (p.action) {
    case 'I':
        return zum_exe_install(s.handle(), item, s.conn(), s.verbose() ? 1 : 0);
    case 'U':
    case 'R':
        return zum_exe_update(s.handle(), item, s.conn(), s.verbose() ? 1 : 0);
    default:
        return zum_exe_delete_ex(s.handle(), item, p.purge ? ZUM_DELETE_PURGE : 0);
    }
}

const char *done_word(char action) {
    return action == 'I'   ? "installed"
           : action == 'U' ? "updated"
           : action == 'R' ? "reinstalled"
                           : "removed";
}

const char *verb_word(char action) {
    return action == 'I'   ? "install"
           : action == 'U' ? "update"
           : action == 'R' ? "reinstall"
                           : "remove";
}

const char *doing_word(char action) {
    return action == 'I'   ? "installing"
           : action == 'U' ? "updating"
           : action == 'R' ? "reinstalling"
                           : "removing";
}

// What the installed records' directory looks like: any transaction changes it.
struct inventory_mark {
    bool known = false;
    struct stat st {};
    bool operator==(const inventory_mark &o) const {
        return known && o.known && st.st_ino == o.st.st_ino && st.st_dev == o.st.st_dev &&
               st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
               st.st_ctim.tv_sec == o.st.st_ctim.tv_sec &&
               st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
    }
};

inventory_mark mark_of(session &s) {
    inventory_mark m;
    const char *dir = s.handle()->dirs ? ekva_getval(s.handle()->dirs, "installed") : nullptr;
    m.known = dir && ::stat(dir, &m.st) == 0;
    return m;
}

// The change in progress: whether it holds the inventory lock, and what the inventory was
// when planning began without it.
struct change_state {
    bool inventory_locked = false;
    inventory_mark planned_on;
};

// The common start of a change: engine, catalogue, the lock it plans under, UI.
int begin(session &s, change_state &c, bool with_catalogue, const char *command) {
    if (s.opts().dry_run) check_plan_format(s.opts(), command);
    int rc = s.start(with_catalogue);
    if (rc == kOk && with_catalogue) rc = s.connect();
    // Install and upgrade lock the inventory only once their files are downloaded.
    if (rc == kOk && !s.opts().dry_run && !with_catalogue) {
        rc = s.lock();
        c.inventory_locked = rc == kOk;
    }
    if (rc == kOk) c.planned_on = mark_of(s);
    if (rc == kOk) rc = s.ui();
    return rc;
}

// Every package the request installs, updates or removes: one progress step each.
int request_steps(const std::vector<planned> &plans) {
    zua **raw = nullptr;
    for (const planned &p : plans) zum_zua_list_add_zut(p.item.get(), &raw);
    unique_zua_list list(raw);
    int n = 0;
    for (zua **a = list.get(); a && *a; ++a) ++n;
    return n;
}

int execute(session &s, change_state &c, std::vector<planned> &plans, const selection &sel,
            bool only) {
    report_progress();
    count_request_steps(request_steps(plans));
    for (const planned &p : plans) unshare_stale_stage_files(s, p);
    if (prefetch(s, plans) != kOk) return kFailed;
    bool changed = false;
    if (!c.inventory_locked) {
        if (s.lock() != kOk) return kFailed;
        c.inventory_locked = true;
        // Another program may have changed the system since the plans were made.
        changed = s.recovered() > 0 || !(mark_of(s) == c.planned_on);
    }
    history_log history(s);
    for (planned &p : plans) {
        if (changed || !p.item) {
            replan_result r = replan(s, p, sel, only);
            if (r == replan_result::skip) continue;
            if (r == replan_result::failed) return kFailed;
        }
        const std::string name =
            p.item->package && p.item->package->name ? p.item->package->name : p.what.name;
        const std::string version =
            p.item->package && p.item->package->version ? p.item->package->version : "";
        changed = true;
        const std::vector<std::string> old_depends =
            p.action == 'U' ? installed_depends(s, name) : std::vector<std::string>{};
        history.add_plan(plans, p);
        take_failure_reason();
        unshare_stale_stage_files(s, p);
        const int rc = carry_out(s, p);
        if (zumui && zumui->text && *zumui->text) zumui_write(zumui, zumui->text);
        if (rc == 99) {
            status("%s: nothing to do, it changed meanwhile", name.c_str());
            continue;
        }
        if (rc != 0) {
            const std::string reason = take_failure_reason();
            // The engine's result code is for whoever reads the engine's own lines too.
            if (s.verbose())
                complain("%s %s failed (%d); see the messages above", doing_word(p.action),
                         name.c_str(), rc);
            else if (!reason.empty())
                complain("cannot %s %s: %s", verb_word(p.action), name.c_str(), reason.c_str());
            else
                complain("%s %s failed; see the messages above", doing_word(p.action),
                         name.c_str());
            return kFailed;
        }
        history.last_done();
        if (p.action != 'D') keep_package_files(s, p);
        status("%s %s %s", done_word(p.action), name.c_str(), version.c_str());
        if (p.action == 'U') note_dropped_dependencies(s, name, old_depends);
    }
    history.finish(true);
    return kOk;
}

// What the request will do is shown first, also when no one is asked; a "no" changes nothing.
int finish(session &s, change_state &c, std::vector<planned> &plans, const selection &sel,
           bool only, const char *title) {
    if (s.opts().dry_run) return write_plan(s, plans, title);
    const bool changes = plans_change_something(plans);
    if ((changes || !s.held.empty()) && write_plan(s, plans, title) != kOk) return kFailed;
    if (!changes) return kOk;
    if (!confirm_change(s.opts())) {
        status("nothing changed");
        return kFailed;
    }
    return execute(s, c, plans, sel, only);
}

} // namespace

int cmd_install(session &s, const command_line &cl) {
    cl.only_options({"-o"});
    const selection sel = parse_selection(cl);
    if (cl.operands.empty()) throw usage_error{"install: name the packages to install"};
    change_state c;
    int rc = begin(s, c, true, "install");
    if (rc != kOk) return rc;
    std::vector<planned> plans;
    if (!plan_install(s, cl.operands, sel, plans)) return kFailed;
    rc = finish(s, c, plans, sel, false, "Install plan");
    return rc == kOk ? mark_named_explicit(s, c.inventory_locked, cl.operands) : rc;
}

int cmd_upgrade(session &s, const command_line &cl) {
    cl.only_options({"-o"});
    const selection sel = parse_selection(cl);
    if (cl.operands.empty() && (sel.version || sel.variant))
        throw usage_error{"upgrade: -o needs the packages it applies to"};
    change_state c;
    int rc = begin(s, c, true, "upgrade");
    if (rc != kOk) return rc;
    std::vector<planned> plans;
    if (!plan_upgrade(s, cl.operands, sel, plans)) return kFailed;
    if (plans.empty() && cl.operands.empty() && s.held.empty())
        status("every package is up to date");
    return finish(s, c, plans, sel, false, "Upgrade plan");
}

int cmd_reinstall(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.empty()) throw usage_error{"reinstall: name the packages to reinstall"};
    change_state c;
    int rc = begin(s, c, true, "reinstall");
    if (rc != kOk) return rc;
    std::vector<planned> plans;
    if (!plan_reinstall(s, cl.operands, plans)) return kFailed;
    return finish(s, c, plans, {}, false, "Reinstall plan");
}

int cmd_remove(session &s, const command_line &cl) {
    cl.only_options({"--only", "--purge"});
    const bool only = cl.has("--only");
    if (cl.operands.empty()) throw usage_error{"remove: name the packages to remove"};
    change_state c;
    int rc = begin(s, c, false, "remove");
    if (rc != kOk) return rc;
    std::vector<planned> plans;
    if (!plan_remove(s, cl.operands, only, plans)) return kFailed;
    for (planned &p : plans) p.purge = cl.has("--purge");
    return finish(s, c, plans, {}, only, "Removal plan");
}

int run_removals(session &s, std::vector<planned> &plans) {
    change_state c;
    c.inventory_locked = !s.opts().dry_run;
    c.planned_on = mark_of(s);
    return finish(s, c, plans, {}, false, "Removal plan");
}

} // namespace pz
