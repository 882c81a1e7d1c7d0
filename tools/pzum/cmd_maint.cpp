// refresh, cleanup, check and recover: the catalogue cache and the inventory's own upkeep.
#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/zuc.h"
#include "tools/pzum/catalogue_lock.h"
#include "tools/pzum/kept_files.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Runs the upkeep commands, which share one course: refuse operands, open what the command needs,
// make the engine call and turn its result into a message and a return code. The session steps are
// chained, so the first failure skips the rest and is returned. The engine's walks return a count,
// and a negative one means they did not finish.
void no_arguments(const command_line &cl) {
    cl.only_options({});
    if (!cl.operands.empty()) throw usage_error{cl.command + " takes no arguments"};
}

// Engine, lock (a dry run changes nothing and needs none) and UI for the inventory walks.
int begin_walk(session &s) {
    int rc = s.start(false);
    if (rc == kOk && !s.opts().dry_run) rc = s.lock();
    if (rc == kOk) rc = s.ui();
    return rc;
}

// One line for each new version of a configuration file that waits beside the file the
// user changed.
void list_conf_new_files(session &s) {
    zu::unique_arr names(zum_list_arr(s.handle(), 1));
    for (char **n = names.get(); n && *n; ++n) {
        zu::unique_arr found(zum_zul_conf_new_files(s.handle(), *n));
        for (char **p = found.get(); p && p[0] && p[1]; p += 2)
            status("%s: the new version of your edited %s waits in %s", *n, p[0], p[1]);
    }
}

} // namespace

int cmd_refresh(session &s, const command_line &cl) {
    no_arguments(cl);
    int rc = s.start(true);
    // The catalogue's own lock: a slow mirror holds no command on the inventory up.
    catalogue_lock held;
    if (rc == kOk && !s.opts().dry_run) rc = held.take(s.conf());
    if (rc == kOk) rc = s.connect(false);
    if (rc != kOk) return rc;
    if (s.opts().dry_run) {
        status("dry run: the catalogue is not refreshed");
        return kOk;
    }
    status("refreshing the catalogue");
    if (zum_zuc_refresh(s.conn()) != 0) {
        complain("refreshing the catalogue failed; the old catalogue stays");
        return kFailed;
    }
    status("catalogue refreshed");
    return kOk;
}

int cmd_cleanup(session &s, const command_line &cl) {
    no_arguments(cl);
    int rc = begin_walk(s);
    if (rc != kOk) return rc;
    const int n = zum_cleanup(s.handle());
    if (n < 0) {
        complain("cleanup did not finish");
        return kFailed;
    }
    status("cleanup %s %d leftover%s", s.opts().dry_run ? "found" : "removed", n,
           n == 1 ? "" : "s");
    const int kept = trim_kept_files(s, s.opts().dry_run);
    if (kept < 0) {
        complain("cleanup cannot read the kept package files");
        return kFailed;
    }
    if (kept > 0)
        status("cleanup %s %d kept package file%s beyond kept_versions",
               s.opts().dry_run ? "found" : "removed", kept, kept == 1 ? "" : "s");
    return kOk;
}

int cmd_check(session &s, const command_line &cl) {
    no_arguments(cl);
    int rc = begin_walk(s);
    if (rc != kOk) return rc;
    const int invalid = zum_chkinst(s.handle());
    if (invalid < 0) {
        complain("check of the inventory did not finish");
        return kFailed;
    }
    const int stale = zum_chkhead(s.handle());
    if (stale < 0) {
        complain("check of the dependency records did not finish");
        return kFailed;
    }
    list_conf_new_files(s);
    status("check found %d invalid package director%s and %d stale dependency record%s", invalid,
           invalid == 1 ? "y" : "ies", stale, stale == 1 ? "" : "s");
    return kOk;
}

int cmd_recover(session &s, const command_line &cl) {
    no_arguments(cl);
    // Recovery is a side effect of taking the lock, which a dry run leaves out, so the combination
    // is refused before anything starts.
    if (s.opts().dry_run) throw usage_error{"recover has no dry run"};
    int rc = s.start(false);
    if (rc == kOk) rc = s.lock(); // the lock recovers
    if (rc != kOk) return rc;
    // Meaningful only after the lock has been taken. A count above zero prints nothing here.
    if (s.recovered() == 0) status("nothing to recover");
    return kOk;
}

} // namespace pz
