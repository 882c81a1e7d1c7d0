// pzum undo ID: a finished transaction reverted as one new one, from the package files kept
// when it ran: what it installed is removed (with its configuration files, which were not
// there before), what it removed is installed again with the reason it had, what it upgraded
// or downgraded goes back to the version before, and a mark is set back. Everything is
// checked before anything changes: a package another transaction changed since, or a kept
// file that is gone, stops it with nothing done. The new record names the one it undoes, so
// a second undo of that one is refused.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "engine/repair.h"
#include "engine/update.h"
#include "engine/zuf.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/history_store.h"
#include "tools/pzum/kept_files.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

// One change back: 'U' to the earlier version, 'I' install again, 'D' remove, 'M' reason.
struct step {
    // plan_one starts with '?' and sets the real kind before the step is stored, so the runner
    // never sees the placeholder.
    char kind;
    // The entry as the old transaction recorded it: old_version is what the undo returns to,
    // new_version is what that transaction left behind.
    history_package was;
    std::string file;    // the kept package file ('U', 'I')
    // Stays null for 'D' and 'M'. Later code tests it to tell steps that have a package file from
    // those that do not.
    zu::unique_zui info; // read from it
};

// Empty stands for not installed, which lets plan_one compare states as plain strings.
std::string installed_version(session &s, const std::string &name) {
    zu::unique_zui z(zum_zul_info(s.handle(), name.c_str()));
    return z && z->version ? z->version : "";
}

// The kept file of name's version: of its variant, else of any variant that version had.
std::string find_kept(const history_package &p, const std::string &version) {
    const std::string exact = kept_file(p.name, version, p.variant);
    struct stat st {};
    // An empty name, for which no file can exist, and a file that is there both end the search at
    // once.
    if (exact.empty() || ::stat(exact.c_str(), &st) == 0) return exact;
    const std::string dir = exact.substr(0, exact.rfind('/'));
    std::string found;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string f = e->d_name;
            // The underscore keeps other versions out: for version 1.2 both "1.2.zuk" and
            // "1.2_ssl.zuk" match, but "1.2.1.zuk" does not. If several variants match, the last
            // one read from the directory is taken.
            if (f == version + ".zuk" || (f.starts_with(version + "_") && f.ends_with(".zuk")))
                found = dir + "/" + f;
        }
        ::closedir(d);
    }
    // With nothing found the expected path is still returned, so that with_file can name it in its
    // refusal.
    return found.empty() ? exact : found;
}

// Only a complete undo counts, so one that failed partway can be tried again. Records that cannot
// be read are passed over here, which is why cmd_undo runs store_damaged first. The id in by is
// set only when the result is true.
bool already_undone(const std::string &dir, std::int64_t id, std::int64_t &by) {
    for (std::int64_t other : record_ids(dir)) {
        history_record r;
        std::string why;
        if (other != id && read_record(dir, other, r, why) && r.undoes == id &&
            r.result == "complete") {
            by = other;
            return true;
        }
    }
    return false;
}

// The first damaged record of the store, for a refusal: an undo of id may hide in it.
bool store_damaged(const std::string &dir, std::string &which) {
    for (std::int64_t id : record_ids(dir)) {
        history_record r;
        std::string why;
        if (!read_record(dir, id, r, why)) {
            which = dir + "/" + history_file_name(id) + " (" + why + ")";
            return true;
        }
    }
    return false;
}

// Compares the record with what is installed now and turns each finished change into a step back.
// It changes nothing in the inventory. It keeps a reference to the record, which must outlive it.
class undo_planner {
  public:
    undo_planner(session &s, const history_record &r) : s_(s), r_(r) {}

    // False with the reasons printed when the transaction cannot be undone now.
    bool plan(std::vector<step> &out) {
        bool ok = true;
        // Runs from the last change to the first. plan_one stands before "&& ok" in the condition
        // below, so it is called even after a refusal and the user sees all the reasons at once.
        for (auto p = r_.packages.rbegin(); p != r_.packages.rend(); ++p)
            if (p->done) ok = plan_one(*p, out) && ok;
        // The dependency check needs the full list of steps, so it is left out when one of them
        // was refused.
        return ok && needed_only_by_changed(out);
    }

  private:
    // Always returns false, so that callers can return its result directly. An empty now means not
    // installed and an empty left means removed.
    bool later_change(const history_package &p, const std::string &now, const std::string &left) {
        // The text joined from "at " and the version is a temporary that lives until this call
        // ends, so its pointer must not be kept beyond it.
        complain("cannot undo transaction %lld: %s is %s now, not %s as it left it; undo the "
                 "later change first",
                 static_cast<long long>(r_.id), p.name.c_str(),
                 now.empty() ? "not installed" : ("at " + now).c_str(),
                 left.empty() ? "removed" : left.c_str());
        return false;
    }

    bool with_file(step &st, const std::string &version) {
        st.file = find_kept(st.was, version);
        struct stat sb {};
        // find_kept may return a path that does not exist, so the file is tested here before it is
        // opened.
        if (st.file.empty() || ::stat(st.file.c_str(), &sb) != 0) {
            complain("cannot undo transaction %lld: the package file of %s %s is gone (it "
                     "would be kept as %s)",
                     static_cast<long long>(r_.id), st.was.name.c_str(), version.c_str(),
                     st.file.empty() ? "(no valid name)" : st.file.c_str());
            return false;
        }
        st.info.reset(zum_zuf_info(s_.handle(), st.file.c_str(), 1));
        // The name on disk is not enough: the package inside must carry the recorded name and
        // version. The variant is not compared, because find_kept may have settled for another
        // one.
        if (!st.info || !st.info->name || st.was.name != st.info->name || !st.info->version ||
            version != st.info->version) {
            complain("cannot undo transaction %lld: the kept file %s is not a valid package "
                     "file of %s %s",
                     static_cast<long long>(r_.id), st.file.c_str(), st.was.name.c_str(),
                     version.c_str());
            return false;
        }
        return true;
    }

    // The installed version decides. For an upgrade from 1.0 to 1.1, finding 1.0 means it is back
    // already and adds no step, 1.1 adds a 'U' step with the kept 1.0 file, and 1.2 is refused as
    // a later change. Installs and removals work the same way, with "not installed" as one of the
    // two sides.
    bool plan_one(const history_package &p, std::vector<step> &out) {
        const std::string now = installed_version(s_, p.name);
        step st{'?', p, "", nullptr};
        if (p.action == "install") {
            if (now.empty()) return true;
            if (now != p.new_version) return later_change(p, now, p.new_version);
            st.kind = 'D';
        } else if (p.action == "remove") {
            if (now == p.old_version) return true;
            if (!now.empty()) return later_change(p, now, "");
            st.kind = 'I';
            if (!with_file(st, p.old_version)) return false;
        } else if (p.action == "upgrade" || p.action == "downgrade") {
            if (now == p.old_version) return true;
            if (now != p.new_version) return later_change(p, now, p.new_version);
            st.kind = 'U';
            if (!with_file(st, p.old_version)) return false;
        } else if (p.action == "mark") {
            // A mark needs the package to be installed, but its version is not compared, since the
            // reason can be set on whichever version is there.
            if (now.empty()) return later_change(p, now, p.new_version);
            st.kind = 'M';
        } else {
            return true; // a reinstall changed no version: nothing to go back to
        }
        // A step owns its package information through a unique pointer, so it is moved and not
        // copied.
        out.push_back(std::move(st));
        return true;
    }

    // A package to remove that one outside the undo needs now stays needed: refused.
    bool needed_only_by_changed(const std::vector<step> &steps) {
        // Packages that this undo removes or takes to another version do not count as users. If
        // the transaction installed both A and B and A needs B, then A is in this set and does not
        // block the removal of B.
        std::set<std::string> changed;
        for (const step &st : steps)
            if (st.kind == 'D' || st.kind == 'U') changed.insert(st.was.name);
        bool ok = true;
        for (const step &st : steps) {
            if (st.kind != 'D') continue;
            // The array ends with a null pointer, and the loop also copes with no array at all. It
            // goes on after a hit, so each outside user is named.
            zu::unique_arr users(zum_dependson(s_.handle(), st.was.name.c_str()));
            for (char **u = users.get(); u && *u; ++u) {
                if (changed.count(*u)) continue;
                complain("cannot undo transaction %lld: %s, which it installed, is needed by %s",
                         static_cast<long long>(r_.id), st.was.name.c_str(), *u);
                ok = false;
            }
        }
        return ok;
    }

    session &s_;
    const history_record &r_;
};

// Names the change as the new transaction makes it, so going back from an upgrade reads
// "downgrade" and the other way round.
const char *kind_word(const step &st) {
    switch (st.kind) {
    case 'D':
        return "remove";
    case 'I':
        return "install";
    case 'U':
        return st.was.action == "upgrade" ? "downgrade" : "upgrade";
    default:
        return "mark";
    }
}

// Compares the inventory as it is now with what the steps will leave, so it has to be called
// before the runner changes anything. With no steps it gives a summary without entries, which
// cmd_undo still writes as JSON.
change_summary summary_of(session &s, const history_record &r, const std::vector<step> &steps) {
    change_summary sum;
    sum.request = "undo";
    sum.undoes = r.id;
    for (const step &st : steps) {
        change_entry e;
        e.kind = kind_word(st);
        e.name = st.was.name;
        // The file's own variant goes first, because the kept file may be of another variant than
        // the recorded one.
        e.variant = st.info && st.info->variant ? st.info->variant : st.was.variant;
        zu::unique_zui now(zum_zul_info(s.handle(), st.was.name.c_str()));
        // A package that is not installed counts as 0, so installing it again adds its whole size.
        const std::int64_t now_size = now ? now->data_size : 0;
        if (now && now->version) e.old_version = now->version;
        if (st.kind == 'D') {
            e.data_size = now_size;
        } else if (st.info) {
            e.new_version = st.info->version;
            e.data_size = st.info->data_size;
            e.file_size = st.info->file_size;
        } else {
            // A step that is no removal and has no file is a mark: the version is the same before
            // and after.
            e.new_version = e.old_version;
            e.data_size = now_size;
        }
        // With 500 bytes installed, a removal gives -500, and going back to a version of 300 bytes
        // gives 300 - 500 = -200. Installing a package of 300 bytes again gives +300, and a mark
        // gives 0.
        e.size_change = st.kind == 'D' ? -now_size : st.kind == 'M' ? 0 : e.data_size - now_size;
        sum.size_change += e.size_change;
        sum.entries.push_back(std::move(e));
    }
    return sum;
}

// The size is formatted without its sign, which is put in front afterwards, so a growth shows its
// plus sign. Zero also gets a plus.
std::string pretty(std::int64_t bytes) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    const std::string text =
        zum_zuf_pretty_size(buf, static_cast<double>(bytes < 0 ? -bytes : bytes));
    return (bytes < 0 ? "-" : "+") + text;
}

void write_undo_summary(session &s, const history_record &r, const change_summary &sum) {
    if (s.opts().format == report_format::json) {
        write_summary_json(s, sum);
        return;
    }
    output_line("Undo of transaction %lld (%s):", static_cast<long long>(r.id), r.command.c_str());
    for (const change_entry &e : sum.entries) {
        std::string line = e.name + " ";
        if (e.kind == "remove")
            line += e.old_version;
        else if (e.kind == "install")
            line += e.new_version;
        else if (e.kind == "mark")
            line += e.old_version;
        else
            line += e.old_version + " -> " + e.new_version;
        output_line("  %-9s %s", e.kind.c_str(), line.c_str());
    }
    output_line("Installed size change: %s", pretty(sum.size_change).c_str());
}

// Carries the planned steps out in a fixed order and records them as one transaction. The first
// step that fails ends the run with kFailed; steps already done are not taken back. It works on
// the caller's steps by reference.
class undo_runner {
  public:
    undo_runner(session &s, const history_record &r, std::vector<step> &steps)
        : s_(s), r_(r), steps_(steps), history_(s) {
        // Ties the new record to the old one; already_undone looks for exactly this link.
        history_.set_undoes(r.id);
    }

    int run() {
        report_progress();
        int total = 0;
        // Marks are left out, as they do not go through an engine transaction: two 'U', one 'D'
        // and three 'M' steps give a total of 3.
        for (const step &st : steps_) total += st.kind != 'M';
        count_request_steps(total);
        // Files the undo installs satisfy each other's dependencies first.
        s_.named_files.clear();
        // The files are read anew instead of moving st.info, because go_back still takes the
        // variant and version from it.
        for (const step &st : steps_)
            if (st.info) s_.named_files.emplace_back(zum_zuf_info(s_.handle(), st.file.c_str(), 1));
        // Back to the earlier versions first: they may not need what is removed last.
        for (step &st : steps_)
            if (st.kind == 'U' && !go_back(st)) return kFailed;
        // What was removed returns after the version changes and before the removals.
        for (step &st : steps_)
            if (st.kind == 'I' && !install_again(st)) return kFailed;
        if (!remove_installed()) return kFailed;
        // Reasons come last, when the packages they belong to are in place. Reinstalled packages
        // are included, because installing them need not have restored the reason they had.
        for (step &st : steps_)
            if ((st.kind == 'M' || st.kind == 'I') && !reason_back(st)) return kFailed;
        // Reached only when all the steps have succeeded, so the record is not closed as complete
        // after a failure.
        history_.finish(true);
        return kOk;
    }

  private:
    // The shared end of an engine call, whose result comes in as rc. add_plan must have been
    // called for the same plan just before, because last_done marks the latest entry.
    bool carried(planned &p, int rc, const char *done) {
        // Text the engine left waiting is written first, so that the messages the failure text
        // refers to really stand above it.
        if (zumui && zumui->text && *zumui->text) zumui_write(zumui, zumui->text);
        const std::string name = p.item->package->name;
        if (rc != 0) {
            complain("undoing transaction %lld failed at %s (%d); see the messages above",
                     static_cast<long long>(r_.id), name.c_str(), rc);
            return false;
        }
        history_.last_done();
        // Keeps the files of what was put in place, so that this undo can later be undone as well.
        // A removal puts nothing in place.
        if (p.action != 'D') keep_package_files(s_, p);
        status("%s %s %s", done, name.c_str(),
               p.item->package->version ? p.item->package->version : "");
        return true;
    }

    // The engine's waiting text is flushed first so that its explanation comes before this line.
    // The result is always false, for the caller to return.
    bool unplanned(const step &st) {
        flush_ui_text(true);
        complain("undoing transaction %lld: cannot plan %s of %s", static_cast<long long>(r_.id),
                 kind_word(st), st.was.name.c_str());
        return false;
    }

    bool go_back(step &st) {
        planned p;
        p.action = 'U';
        p.what = {st.file, st.was.name, true};
        // A file without a variant, whether null or empty, is planned as "default".
        const std::string variant =
            st.info->variant && *st.info->variant ? st.info->variant : "default";
        zut *raw = nullptr;
        p.item.reset(zum_pre_update(s_.handle(), s_.conn(), st.file.c_str(), variant.c_str(),
                                    st.info->version, nullptr, &raw));
        if (!p.item) return unplanned(st);
        plans_.push_back(std::move(p));
        // The plan has been moved into plans_, so from here q is used and not p. The reference
        // holds until the next push_back, which may move the elements.
        planned &q = plans_.back();
        // Recorded before the engine runs, so that carried has an entry to mark as done.
        history_.add_plan(plans_, q);
        unshare_stale_stage_files(s_, q);
        return carried(q, zum_exe_update(s_.handle(), q.item.get(), s_.conn(), s_.verbose()),
                       "went back to");
    }

    bool install_again(step &st) {
        // Asked at the time of the step and not from the plan, because an earlier install may have
        // brought this package in.
        if (is_installed(s_, st.was.name)) return true; // came along with another
        planned p;
        p.action = 'I';
        p.what = {st.file, st.was.name, true};
        p.item.reset(plan_install_item(s_, p.what, {}));
        if (!p.item) return unplanned(st);
        plans_.push_back(std::move(p));
        planned &q = plans_.back();
        history_.add_plan(plans_, q);
        unshare_stale_stage_files(s_, q);
        return carried(q, zum_exe_install(s_.handle(), q.item.get(), s_.conn(), s_.verbose()),
                       "installed again");
    }

    bool remove_installed() {
        std::vector<std::string> names;
        // Checked again here, since the steps before may have changed what is installed.
        for (const step &st : steps_)
            if (st.kind == 'D' && is_installed(s_, st.was.name)) names.push_back(st.was.name);
        if (names.empty()) return true;
        std::vector<const char *> args;
        // args points into the strings of names, so names must not change until the planning call
        // has returned.
        for (const std::string &n : names) args.push_back(n.c_str());
        // All the removals are planned in one call, so that packages which need each other are
        // looked at together.
        zut **raw = zum_pre_delete_set(s_.handle(), args.data(), static_cast<int>(args.size()), 1);
        if (!raw) {
            flush_ui_text(true);
            complain("undoing transaction %lld: cannot plan the removals",
                     static_cast<long long>(r_.id));
            return false;
        }
        // plans_ already holds the plans of earlier steps. After two version changes and one
        // install, from is 3, and the loop handles just the removals that add_removals appended.
        const std::size_t from = plans_.size();
        add_removals(raw, {}, plans_);
        for (std::size_t i = from; i < plans_.size(); ++i) {
            planned &q = plans_[i];
            // An entry without an item has nothing to carry out.
            if (!q.item) continue;
            history_.add_plan(plans_, q);
            // Its configuration files came with it: the tree before had none of them.
            if (!carried(q, zum_exe_delete_ex(s_.handle(), q.item.get(), ZUM_DELETE_PURGE),
                         "removed"))
                return false;
        }
        return true;
    }

    // The reason a package was installed for, as before the transaction.
    bool reason_back(const step &st) {
        zu::unique_zui now(zum_zul_info(s_.handle(), st.was.name.c_str()));
        // A package that is not installed has no reason to set, and this is no failure.
        if (!now) return true;
        std::string reason = st.was.before_reason, head = st.was.before_head;
        // An older record has no reason from before: a mark changed it to the other one.
        if (reason.empty() && st.kind == 'M')
            reason = st.was.reason == "requested" ? "dependency" : "requested";
        // Left empty when an older record says nothing about a reinstalled package; it then keeps
        // the reason the install gave it.
        if (reason.empty()) return true;
        // Every reason other than "dependency" is treated as an explicit install.
        const char type = reason == "dependency" ? 'D' : 'X';
        // Type and head both match already, so nothing is written and no history entry is made. A
        // missing head counts as an empty one.
        if (now->install_type == type && head == (now->install_head ? now->install_head : ""))
            return true;
        // A mark needs an entry of its own, added before the change and confirmed after it. A
        // reinstalled package gets no separate entry for its reason. The version is given twice
        // because it does not change.
        if (st.kind == 'M') {
            const std::string v = now->version ? now->version : "";
            history_.add({"mark", st.was.name, now->variant ? now->variant : "", v, v, reason, head,
                          false, "", ""});
        }
        if (zum_fixinst_zuk(s_.handle(), now.get(), type, head.empty() ? nullptr : head.c_str()) !=
            0) {
            complain("cannot change the install reason of %s", st.was.name.c_str());
            return false;
        }
        if (st.kind == 'M') {
            history_.last_done();
            status("%s is marked as %s again", st.was.name.c_str(),
                   type == 'X' ? "explicitly installed" : "a dependency");
        }
        return true;
    }

    session &s_;
    const history_record &r_;
    std::vector<step> &steps_;
    std::vector<planned> plans_;
    history_log history_;
};

} // namespace

// The checks go from cheap to costly: arguments, session and lock, the state of the history, then
// the plan. The summary, the confirmation and the run follow only when all of them have passed.
int cmd_undo(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"undo: name one transaction"};
    if (s.opts().format != report_format::json) text_only(s.opts(), "undo");
    std::int64_t id = 0;
    if (!parse_id(cl.operands[0], id)) {
        complain("%s is not a transaction id (the history lists them)", cl.operands[0].c_str());
        return kFailed;
    }
    int rc = s.start(true);
    // Each stage runs only if the one before succeeded, and the first failing code is the one
    // returned.
    if (rc == kOk) rc = s.connect();
    // A dry run plans against the inventory as it is, without the lock.
    if (rc == kOk && !s.opts().dry_run) rc = s.lock();
    if (rc == kOk) rc = s.ui();
    if (rc != kOk) return rc;

    const std::string dir = history_dir(s);
    const std::vector<std::int64_t> ids = record_ids(dir);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        complain("there is no transaction %lld in the history", static_cast<long long>(id));
        return kFailed;
    }
    std::string damaged;
    // Has to come before already_undone, which skips records it cannot read and could miss an
    // earlier undo.
    if (store_damaged(dir, damaged)) {
        complain("the history store is damaged: %s; nothing is undone until it is mended or "
                 "that record is moved away",
                 damaged.c_str());
        return kFailed;
    }
    history_record r;
    std::string why;
    // The result needs no test: id is in the list, and store_damaged has just read all the records
    // without an error.
    read_record(dir, id, r, why);
    if (std::int64_t by = 0; already_undone(dir, id, by)) {
        complain("transaction %lld was undone already, by transaction %lld",
                 static_cast<long long>(id), static_cast<long long>(by));
        return kFailed;
    }
    // Only an interrupted record is turned away. A transaction that failed may be undone, and the
    // planner then takes just the packages marked as done.
    if (r.result == "interrupted") {
        complain("transaction %lld is still running or was interrupted; run pzum recover first",
                 static_cast<long long>(id));
        return kFailed;
    }
    std::vector<step> steps;
    if (!undo_planner(s, r).plan(steps)) return kFailed;
    // Happens when each finished change is already back or was a reinstall. That is a success, and
    // JSON readers still get a summary, without entries.
    if (steps.empty()) {
        status("transaction %lld left nothing to undo", static_cast<long long>(id));
        if (s.opts().format == report_format::json) write_summary_json(s, summary_of(s, r, steps));
        return kOk;
    }
    // Written before the dry run returns and before the question is asked, so the user confirms
    // exactly the steps listed here.
    write_undo_summary(s, r, summary_of(s, r, steps));
    if (s.opts().dry_run) return kOk;
    if (!confirm_change(s.opts())) {
        status("nothing changed");
        return kFailed;
    }
    // The runner refers to r and steps, which live here until run has returned.
    return undo_runner(s, r, steps).run();
}

} // namespace pz
