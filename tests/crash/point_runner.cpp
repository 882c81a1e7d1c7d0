/*
 * Plays one point of the sweep in a slot and turns what happened into verdicts. run_point picks
 * the power, kill or error path; each puts the prepared tree back at the slot's root before
 * running pzum there. Where strace injects, its log is compared with the recording, so that a run
 * which went another way is reported as that and not judged. recover_and_judge then recovers and
 * decides on the root. Root and log files are reused from run to run, so they must be kept or read
 * before the next one starts.
 */
#include "crash/point_runner.h"

#include <signal.h>

#include <filesystem>

#include "crash/power_point.h"
#include "support/tmpdir.h"

namespace crash {

namespace {

// Both texts are looked for word for word in pzum's output, so rewording them there makes good
// recoveries and clean checks count as failures.
const char *kNothingToRecover = "pzum: nothing to recover";
const char *kCheckClean =
    "pzum: check found 0 invalid package directories and 0 stale dependency records";

std::string first_line(const std::string &text) {
    const std::size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

// How a run ended, with the first line of what it said on standard error.
std::string account(const std::string &what, const child_result &r) {
    std::string text = what + " " + r.how();
    const std::string said = first_line(r.err.empty() ? r.out : r.err);
    if (!said.empty()) text += ": " + said;
    return text;
}

// A sanitizer's report, or a run that ended otherwise than by exit (or the kill expected).
problem ended_badly(const std::string &what, const child_result &r, bool killed_expected) {
    // The order decides what a run is called: a sanitizer's report wins even over an exit status
    // of 0 or an expected kill, and running out of time is named before the way of ending is
    // looked at. killed_expected excuses SIGKILL alone, so a segmentation fault at a kill point is
    // still a crash.
    if (const std::string report = sanitizer_report(r); !report.empty())
        return {"a sanitizer report", what + ": " + report};
    if (r.timed_out) return {"a run that did not end", account(what, r)};
    if (!r.exited && !(killed_expected && r.killed_by(SIGKILL)))
        return {"a run that crashed", account(what, r)};
    return {};
}

bool says(const child_result &r, const char *text) {
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

struct injected_run {
    child_result result;
    trace log;
};

// pzum (with args) under strace, which kills it at, or fails, the when-th call of name.
// Following the scripts pzum starts lets strace stop at the traced calls alone, which is far
// faster; but strace counts every process's calls on its own, so that is done only when no
// script of the recording made as many calls of that name. (strace cannot deliver an
// injected signal when it filters calls so, hence kills always take the slow way.)
injected_run inject(const sweep_context &ctx, const slot &s, const traced_call &c,
                    const std::string &action, const std::vector<std::string> &args) {
    const std::string log = s.dir + "/inject.log";
    // Gives openat:error=EIO:when=12 for the 12th openat; the index goes in unchanged, as strace
    // counts from 1 too.
    const std::string when = c.name + ":" + action + ":when=" + std::to_string(c.index);
    std::vector<std::string> opts = {
        "-o", log, "-y", "-e", trace_option(c.name), "-e", "inject=" + when};
    const auto most = ctx.rec->log.children_most.find(c.name);
    const bool error = action.rfind("error=", 0) == 0;
    // For index 5, scripts that made at most 4 such calls have no fifth to fail, so following them
    // is allowed; a script that made 5 would be hit as well, so the slow way is taken. A name
    // absent from children_most means no such calls.
    if (error && (most == ctx.rec->log.children_most.end() || most->second < c.index))
        opts.insert(opts.begin(), {"-f", "--seccomp-bpf"});
    const child_result r = run_traced(*ctx.tools, s.root, s.dir, opts, args);
    return {r, parse_trace(zumtest::read_file(log))};
}

// The when-th call of the injected run, if it got that far.
const traced_call *nth_call(const trace &t, const traced_call &c) {
    for (const traced_call &x : t.calls)
        if (x.name == c.name && x.index == c.index) return &x;
    return nullptr;
}

// A run that does not repeat the recording's calls cannot be judged against it.
problem drift(const traced_call &recorded, const std::string &recorded_root,
              const traced_call &seen, const std::string &root) {
    // Each call is read against the root it ran under, since equal calls in two roots would
    // otherwise differ in their paths.
    const std::string want = signature(recorded, recorded_root);
    const std::string got = signature(seen, root);
    if (want == got) return {};
    return {"a run that did not repeat the recording", "call " + std::to_string(recorded.index) +
                                                           " of " + recorded.name + " was " + got +
                                                           ", recorded " + want};
}

} // namespace

std::string keep_root(const sweep_context &ctx, const slot &s, const std::string &name) {
    if (!ctx.opts->keep) return "";
    const std::string dest = ctx.keep_dir + "/" + name;
    std::filesystem::create_directories(ctx.keep_dir);
    copy_tree(s.root, dest);
    return " [kept in " + dest + "]";
}

namespace {

// The kill points of a recovery's own trace, at most n of them spread evenly (0: all).
std::vector<const traced_call *> recovery_points(const trace &t, const std::string &root, int n) {
    std::vector<const traced_call *> all;
    // Killing at a call that failed, changes nothing or cannot act under the root would add no new
    // state of the tree. The pointers go into t.calls, so t must outlive the result.
    for (const traced_call &c : t.calls)
        if (changes_something(c) && !c.failed && may_act_under(c, root)) all.push_back(&c);
    if (n == 0 || all.size() <= static_cast<std::size_t>(n)) return all;
    std::vector<const traced_call *> some;
    for (int i = 0; i < n; ++i) {
        // Both ends are included: 10 candidates with n of 4 give indexes 0, 3, 6 and 9. For n of 1
        // the middle is taken, which also avoids dividing by zero.
        const std::size_t at = n == 1 ? all.size() / 2 : i * (all.size() - 1) / (n - 1);
        some.push_back(all[at]);
    }
    return some;
}

std::string point_name(const sweep_context &ctx, const point &p, const std::string &suffix) {
    return ctx.sc->name + "-" + (p.error.empty() ? "kill" : p.error) + "-" +
           std::to_string(p.ordinal) + suffix;
}

// How a run that never came to the point ended, and how far it got.
std::string fell_short(const std::string &what, const injected_run &run, const traced_call &c) {
    long made = 0;
    for (const traced_call &x : run.log.calls) made += x.name == c.name;
    return account(what, run.result) + " after " + std::to_string(made) + " calls of " + c.name;
}

} // namespace

problem kill_at(const sweep_context &ctx, const slot &s, const traced_call &c, bool &reached,
                std::string &unreached) {
    const injected_run run = inject(ctx, s, c, "signal=SIGKILL", ctx.sc->command);
    // A process ended by a signal has not exited, so that counts as reaching the call. It is set
    // before ended_badly so that an early return carries it too: a crash comes back as reached,
    // with a problem.
    reached = !run.result.exited;
    if (problem p = ended_badly("pzum", run.result, true)) return p;
    if (!reached) {
        unreached = fell_short("pzum", run, c);
        return {};
    }
    const traced_call *seen = nth_call(run.log, c);
    // SIGKILL alone does not prove that the injection sent it; the log must show both the kill and
    // the call it was aimed at.
    if (!run.log.killed || !seen)
        return {"a run that did not repeat the recording",
                "strace did not kill pzum at call " + std::to_string(c.index) + " of " + c.name};
    return drift(c, ctx.rec->root, *seen, s.root);
}

namespace {

// Kills the recovery at its call rc after pzum was killed at c.
problem kill_recovery_at(const sweep_context &ctx, const slot &s, const traced_call &c,
                         const traced_call &rc, bool &reached, std::string &unreached) {
    // The earlier recovery has changed this root, so the sequence is replayed from the start: pzum
    // killed at c, the recovery killed at rc, then a recovery left to finish.
    copy_tree(s.prepared, s.root);
    bool again = true;
    if (problem p = kill_at(ctx, s, c, again, unreached)) return p;
    // run_kill got to this same point before, so missing it now is a failure and not an unreached
    // point.
    if (!again)
        return {"a run that did not repeat the recording", "the kill point was not reached again"};
    // rc was numbered in the trace of a recovery from the same killed state, so its index is
    // expected to hold here.
    const injected_run r = inject(ctx, s, rc, "signal=SIGKILL", {"recover"});
    reached = !r.result.exited;
    if (problem p = ended_badly("pzum recover", r.result, true)) return p;
    if (!reached) {
        unreached = fell_short("pzum recover", r, rc);
        return {};
    }
    const traced_call *seen = nth_call(r.log, rc);
    if (!r.log.killed || !seen)
        return {"a run that did not repeat the recording",
                "strace did not kill the recovery at call " + std::to_string(rc.index) + " of " +
                    rc.name};
    if (problem p = drift(rc, s.root, *seen, s.root)) return p;
    return recover_and_judge(ctx, s, outcome::killed, "");
}

std::vector<run_verdict> run_kill(const sweep_context &ctx, const slot &s, const point &p) {
    const traced_call &c = ctx.rec->log.calls[p.call];
    run_verdict v{"kill", true, "", {}, "", ""};
    copy_tree(s.prepared, s.root);
    v.failure = kill_at(ctx, s, c, v.reached, v.unreached);
    if (!v.reached) return {v};
    const std::string recovery_log = p.kill_recovery ? s.dir + "/recovery.log" : "";
    // Noted before the recovery can put a failure of its own into v. When the kill itself went
    // wrong, no recovery ran and there is no trace to take further points from.
    const bool killed_there = !v.failure;
    if (killed_there) {
        // A log left in the slot by an earlier point must not pass for this recovery's.
        if (p.kill_recovery) std::filesystem::remove(recovery_log);
        v.failure = recover_and_judge(ctx, s, outcome::killed, recovery_log);
    }
    // The root is copied now because the recovery points below overwrite it.
    if (v.failure) v.failure.detail += keep_root(ctx, s, point_name(ctx, p, ""));
    std::vector<run_verdict> out = {v};
    // The recovery's own points are worth killing whenever it ran, even when the state it
    // left was judged wrong: whether it survives a kill is a question of its own.
    if (!p.kill_recovery || !killed_there) return out;
    const trace recovery = parse_trace(zumtest::read_file(recovery_log));
    for (const traced_call *rc : recovery_points(recovery, s.root, ctx.opts->recovery_points)) {
        run_verdict rv{"kill-recovery", true, call_name(*rc, s.root), {}, "", ""};
        rv.failure = kill_recovery_at(ctx, s, c, *rc, rv.reached, rv.unreached);
        if (rv.failure)
            rv.failure.detail += keep_root(
                ctx, s, point_name(ctx, p, "-" + rc->name + "-" + std::to_string(rc->index)));
        out.push_back(rv);
    }
    return out;
}

run_verdict run_error(const sweep_context &ctx, const slot &s, const point &p) {
    const traced_call &c = ctx.rec->log.calls[p.call];
    run_verdict v{"errors", true, "", {}, "", ""};
    copy_tree(s.prepared, s.root);
    const injected_run run = inject(ctx, s, c, "error=" + p.error, ctx.sc->command);
    const traced_call *seen = nth_call(run.log, c);
    v.failure = ended_badly("pzum", run.result, false);
    // A call that is in the log without the injection mark also counts as not reached. A run that
    // ended badly skips this and may leave seen null, which is why the steps below test v.failure
    // before using it.
    if (!v.failure && (!seen || !seen->injected)) {
        v.reached = false;
        v.unreached = fell_short("pzum", run, c);
        return v;
    }
    if (!v.failure) v.failure = drift(c, ctx.rec->root, *seen, s.root);
    // pzum may give up or carry on after the error; its exit status selects the outcome the root
    // is judged by, and the failed call's path goes along for went_on_past.
    if (!v.failure)
        v.failure =
            recover_and_judge(ctx, s, run.result.status == 0 ? outcome::succeeded : outcome::failed,
                              "", system_place(c, ctx.rec->root));
    if (v.failure) {
        if (run.result.exited) v.failure.detail += " {" + account("pzum", run.result) + "}";
        v.failure.detail += keep_root(ctx, s, point_name(ctx, p, ""));
    }
    return v;
}

} // namespace

std::string call_name(const traced_call &c, const std::string &root) {
    std::string place = system_place(c, root);
    if (place.empty() && !c.places.empty()) place = c.places.front();
    return c.name + "#" + std::to_string(c.index) + (place.empty() ? "" : " " + place);
}

std::vector<run_verdict> run_point(const sweep_context &ctx, const slot &s, const point &p) {
    // Must come first: a power point may have an empty error too, and would then be run as a kill.
    if (p.power) return run_power(ctx, s, p);
    if (p.error.empty()) return run_kill(ctx, s, p);
    return {run_error(ctx, s, p)};
}

problem recover_and_judge(const sweep_context &ctx, const slot &s, outcome how,
                          const std::string &trace_file, const std::string &failed_path) {
    // The fast filtered way serves here because nothing is injected; only changing calls are
    // traced, the kind recovery_points picks from.
    const child_result rec = trace_file.empty()
                                 ? run_pzum(*ctx.tools, s.root, s.dir, {"recover"})
                                 : run_traced(*ctx.tools, s.root, s.dir,
                                              {"-f", "--seccomp-bpf", "-o", trace_file, "-y", "-e",
                                               trace_option(changing_syscalls())},
                                              {"recover"});
    if (problem p = ended_badly("pzum recover", rec, false)) return p;
    if (rec.status != 0) return {"a recovery that failed", account("pzum recover", rec)};
    const snapshot recovered = take_snapshot(s.root);

    const child_result again = run_pzum(*ctx.tools, s.root, s.dir, {"recover"});
    if (problem p = ended_badly("a second pzum recover", again, false)) return p;
    // Recovery has to be idempotent. The message is not taken at its word: the tree is also
    // compared with the snapshot taken before this second run.
    if (again.status != 0 || !says(again, kNothingToRecover))
        return {"a second recovery that did something",
                account("a second pzum recover", again) + " / " + first_line(again.out)};
    if (const std::string change = first_change(recovered, take_snapshot(s.root)); !change.empty())
        return {"a second recovery that did something", "it changed " + change};

    const reference ref{ctx.sc, &s.before, &ctx.rec->after};
    const problem judged =
        went_on_past(ref, recovered, how, failed_path, judge(ref, recovered, how));
    // A problem by design does not end the judging: check still runs, and what it finds takes
    // precedence. The last return therefore gives either no problem or one by design.
    if (judged && !judged.by_design) return judged;

    const child_result check = run_pzum(*ctx.tools, s.root, s.dir, {"check"});
    if (problem p = ended_badly("pzum check", check, false)) return p;
    // Exit status 0 is not enough, since check may return it and still list dependencies, the case
    // that left tells apart.
    if (check.status != 0 || !says(check, kCheckClean)) {
        std::string found;
        for (const std::string &line : {first_line(check.out), first_line(check.err)})
            if (!line.empty()) found += (found.empty() ? "" : " / ") + line;
        const std::size_t at = check.out.find("pzum: check found");
        if (at != std::string::npos) found += " / " + first_line(check.out.substr(at));
        const bool left = check.status == 0 && only_dependencies_left(ref, recovered, check.out);
        return {left ? "a dependency left installed for a package rolled back"
                     : "pzum check not clean",
                "pzum check " + check.how() + ": " + found, left};
    }
    return judged;
}

} // namespace crash
