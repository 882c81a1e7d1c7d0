/*
 * Sweeps each scenario by running its command once undisturbed, listing the system calls worth
 * stopping or failing it at, and running it again for each of those points. record must come
 * first: it prepares slot 0 and yields the call log and the after-state that list_points and the
 * workers rely on. sweep_points then shares the points among threads, each with a slot of its own,
 * and the verdicts meet in results behind its mutex. run_sweep prints them after the threads are
 * joined and turns the failure counts into the exit status. A signal only sets stop_requested,
 * which is read between points and between scenarios.
 */
#include "crash/sweep.h"

#include <linux/magic.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "crash/point_runner.h"
#include "crash/scenario.h"
#include "crash/verdict.h"
#include "support/tmpdir.h"
#include "tools/zuk-build/zb_keys.h"

namespace crash {

namespace fs = std::filesystem;

namespace {

// Each error point is run once per entry, so 10 swept error points make 30 runs.
const char *const kErrors[] = {"ENOSPC", "EIO", "EACCES"};
// The modes in printing order. Totals are gathered by walking this list, so a mode that verdicts
// use has to be named here to count towards the exit status.
const char *const kModes[] = {"uninterrupted", "kill", "kill-recovery", "errors", "power"};
// strace counts calls for when= up to this number.
constexpr int kMaxWhen = 65535;

// Set by SIGINT or SIGTERM: the workers finish the point they are at, and the scratch roots
// are removed as at a normal end.
volatile std::sig_atomic_t stop_requested = 0;

// Only stores a flag, since little else is allowed in a signal handler; printing and cleaning up
// are left to the threads that read it.
void request_stop(int) {
    stop_requested = 1;
}

// Counts verdicts rather than points: run_point may return several for one point, and each adds
// one to swept.
struct tally {
    long swept = 0;
    long not_reached = 0;
    long failed = 0;
    long by_design = 0;
};

// One printed line with its sort keys. kind is empty for a point that was not reached.
struct finding {
    std::string mode;
    int ordinal = 0;
    std::string kind;
    std::string line;
};

// What one scenario's runs found. The workers share it and write through add; it is read without
// the lock only once they are joined.
struct results {
    std::mutex mu;
    std::map<std::string, tally> by_mode;
    std::vector<finding> findings;
    std::vector<finding> unreached;
    std::vector<finding> designed;

    void add(const std::string &mode, int ordinal, bool reached, const problem &p,
             const std::string &line) {
        std::lock_guard<std::mutex> lock(mu);
        tally &t = by_mode[mode];
        ++t.swept;
        if (!reached) {
            ++t.not_reached;
            unreached.push_back({mode, ordinal, "", line});
        }
        // A problem converts to true when its kind is not empty, so a verdict without one raises
        // swept and its line is dropped.
        if (p && p.by_design) {
            ++t.by_design;
            designed.push_back({mode, ordinal, p.kind, line});
        } else if (p) {
            ++t.failed;
            findings.push_back({mode, ordinal, p.kind, line});
        }
    }
};

// Pads the number to three digits: slot 7 of /tmp/w is /tmp/w/007.
std::string slot_dir(const std::string &work, int i) {
    char name[8];
    std::snprintf(name, sizeof name, "%03d", i);
    return work + "/" + name;
}

// Fresh directories for a worker, its root prepared and the before-state kept beside it.
// Every run, the recorded one too, starts from a copy of that, so that each finds the
// entries of every directory listed in the same order.
void prepare_slot(slot &s, const scenario &sc, const toolset &tools) {
    // The slots are used again by the next scenario, so whatever the last one left in the
    // directory has to go first.
    remove_tree(s.dir);
    fs::create_directories(s.dir);
    prepare_root(sc, s.root, s.dir, tools);
    copy_tree(s.root, s.prepared);
    copy_tree(s.prepared, s.root);
    // Taken from the copy, not from the root as first prepared, so that it describes what a run
    // really starts from.
    s.before = take_snapshot(s.root);
}

// Keeps a finding on one printed line: line breaks become spaces, and text over 600 bytes is cut
// there and marked with "...".
std::string shorten(std::string text) {
    constexpr std::size_t kMax = 600;
    for (char &c : text)
        if (c == '\n') c = ' ';
    if (text.size() > kMax) text = text.substr(0, kMax) + "...";
    return text;
}

// The uninterrupted run in slot s, recorded; its own findings go to res.
recording record(const scenario &sc, slot &s, const sweep_context &ctx, results &res) {
    prepare_slot(s, sc, *ctx.tools);
    const std::string log = s.dir + "/record.log";
    // -y prints the paths behind descriptors, from which the places of a call are known. -f
    // follows the package scripts, and --seccomp-bpf, which needs -f, spares stops at calls that
    // are not traced.
    const child_result r = run_traced(
        *ctx.tools, s.root, s.dir,
        {"-f", "--seccomp-bpf", "-o", log, "-y", "-e", trace_option(changing_syscalls())},
        sc.command);
    // Every point is judged against the state this run leaves, so without a successful run there
    // is nothing to sweep and the exception ends the whole sweep.
    if (!r.exited || r.status != 0)
        throw std::runtime_error("the uninterrupted " + sc.name + " failed: " + r.how() + "\n" +
                                 r.out + r.err);
    recording rec;
    rec.root = s.root;
    rec.after = take_snapshot(s.root);
    rec.log = parse_trace(zumtest::read_file(log));

    // The uninterrupted run itself must leave nothing to recover and a clean stage area.
    sweep_context own = ctx;
    // The caller sets ctx.rec only after this function returns, so the judging below gets a copy
    // of the context that already points at the new recording.
    own.rec = &rec;
    // The first problem is the one kept: each later check counts only while wrong is empty. The
    // checks read the snapshot in rec.after, and the recovery, which works on the slot itself,
    // comes last.
    problem wrong = stage_leftover(rec.after);
    for (const auto &[path, text] : sc.files_after) {
        const std::optional<node> n = lookup(rec.after, path);
        if (!wrong && (!n || n->kind != 'f' || n->data != text))
            wrong = {"an after-state without what the command must leave",
                     path + " is " + describe(n)};
    }
    for (const std::string &path : sc.gone_after)
        if (!wrong && lookup(rec.after, path))
            wrong = {"an after-state with what the command must take away",
                     path + " is " + describe(lookup(rec.after, path))};
    if (!wrong) wrong = recover_and_judge(own, s, outcome::succeeded, "");
    res.add("uninterrupted", 0, true, wrong,
            "FAIL " + sc.name + " uninterrupted: " + wrong.kind + ": " + shorten(wrong.detail));
    return rec;
}

// The runs to make, and how many candidates there were. The counts include the points that
// opts.every passes over, so kill_points can be larger than the number of kills in points.
struct point_list {
    std::vector<point> points;
    int kill_points = 0;
    int error_points = 0;
    int power_points = 0;
    int power_clean = 0; // kill points with every written byte flushed: a kill's state
    int beyond_when = 0;
};

// A power cut can leave more than a kill only where some data is not flushed; the end of the
// run is a point too.
void list_power_points(const recording &rec, const sweep_context &ctx, point_list &list) {
    const options &opts = *ctx.opts;
    // Goes one past the last call: that index means the end of the run, so unflushed needs one
    // entry more than there are calls.
    for (std::size_t i = 0; i <= rec.log.calls.size(); ++i) {
        const bool end = i == rec.log.calls.size();
        if (!end) {
            const traced_call &c = rec.log.calls[i];
            if (!may_act_under(c, rec.root) || !changes_something(c) || c.failed) continue;
            if (c.index > kMaxWhen) {
                ++list.beyond_when;
                continue;
            }
        }
        if ((*ctx.unflushed)[i].empty()) {
            ++list.power_clean;
            continue;
        }
        // The count before the increment picks the point, the count after it is its ordinal. With
        // every = 3 the ordinals 1, 4 and 7 are taken; the end of the run is taken whatever its
        // number, if it has unflushed data.
        if (list.power_points++ % opts.every == 0 || end)
            list.points.push_back({i, list.power_points, "", false, true});
    }
}

// Puts the power points first, then kill and error points in the order of the calls. One call can
// be both a kill and an error point, which makes up to four runs of it.
point_list list_points(const recording &rec, const sweep_context &ctx) {
    const options &opts = *ctx.opts;
    point_list list;
    if (opts.power) list_power_points(rec, ctx, list);
    int swept_kills = 0;
    for (std::size_t i = 0; i < rec.log.calls.size(); ++i) {
        const traced_call &c = rec.log.calls[i];
        if (!may_act_under(c, rec.root)) continue;
        // A call that failed in the recording changed nothing, so it is no kill point; it can
        // still be an error point.
        const bool kill = opts.kill && changes_something(c) && !c.failed;
        const bool error = opts.errors && error_sweep_syscall(c);
        // Checked before the counters move, so a call strace cannot name takes no ordinal and
        // shows only in beyond_when.
        if ((kill || error) && c.index > kMaxWhen) {
            ++list.beyond_when;
            continue;
        }
        if (kill && list.kill_points++ % opts.every == 0) {
            // Counts the swept kills, not all kill points: with every = 2 and recovery_every = 3
            // the kills swept are 1, 3, 5 and 7, and those marked are 1 and 7. Zero turns the
            // marking off and is tested first, so that it never divides.
            const bool again = opts.recovery_every > 0 && swept_kills++ % opts.recovery_every == 0;
            list.points.push_back({i, list.kill_points, "", again});
        }
        // every thins the calls, not the errors: with every = 4 the error points 1, 5 and 9 are
        // taken, each with all of kErrors under the same ordinal.
        if (error && list.error_points++ % opts.every == 0)
            for (const char *e : kErrors) list.points.push_back({i, list.error_points, e, false});
    }
    return list;
}

// Workers draw indexes from one atomic counter, so no point is run twice and a slow point holds up
// only its own thread. The list and the context are only read here, and each slot belongs to a
// single worker.
void sweep_points(const point_list &list, std::vector<slot> &slots, const sweep_context &ctx,
                  results &res) {
    std::atomic<std::size_t> next{0};
    auto worker = [&](std::size_t w) {
        slot &s = slots[w];
        try {
            // Slot 0 was prepared by record for this scenario; the others still hold the previous
            // scenario, or nothing.
            if (w != 0) prepare_slot(s, *ctx.sc, *ctx.tools);
        } catch (const std::exception &e) {
            // A worker without a usable slot leaves its share to the others, but is counted as a
            // failure so that the sweep cannot pass.
            res.add("errors", 0, true, problem{"a harness error", e.what()},
                    "FAIL " + ctx.sc->name + " harness: " + shorten(e.what()));
            return;
        }
        // The stop flag is tested before an index is drawn. The counter runs past the end of the
        // list, once for each worker that finds nothing left.
        for (std::size_t i; !stop_requested && (i = next++) < list.points.size();) {
            const point &p = list.points[i];
            // A power point at the end of the run has an index one past the last call; this gives
            // it a name to print.
            static const traced_call end_of_run = [] {
                traced_call c;
                c.name = "the end of the run";
                return c;
            }();
            const traced_call &c =
                p.call < ctx.rec->log.calls.size() ? ctx.rec->log.calls[p.call] : end_of_run;
            std::vector<run_verdict> verdicts;
            try {
                verdicts = run_point(ctx, s, p);
            } catch (const std::exception &e) {
                // An exception that left a std::thread would end the whole program, so it becomes
                // a failed verdict of this point and the worker takes the next.
                verdicts = {{p.error.empty() ? "kill" : "errors",
                             true,
                             "",
                             {"a harness error", e.what()},
                             "",
                             ""}};
            }
            for (const run_verdict &v : verdicts) {
                const std::string where =
                    ctx.sc->name + " " + v.mode + " point " + std::to_string(p.ordinal) + " " +
                    call_name(c, ctx.rec->root) + (p.error.empty() ? "" : " " + p.error) +
                    (v.recovery_call.empty() ? "" : ", recovery " + v.recovery_call) +
                    (v.state.empty() ? "" : ", " + v.state) + ": ";
                // Built for passing verdicts as well; add keeps it only for a point not reached or
                // one with a problem.
                const std::string line =
                    !v.reached ? "NOT REACHED " + where + shorten(v.unreached)
                    : v.failure.by_design
                        ? "BY DESIGN " + where + v.failure.kind + ": " + shorten(v.failure.detail)
                        : "FAIL " + where + v.failure.kind + ": " + shorten(v.failure.detail);
                res.add(v.mode, p.ordinal, v.reached, v.failure, line);
            }
        }
    };
    // No more threads than points, as each would prepare a slot for nothing: 8 slots and 3 points
    // give 3 threads. An empty list still starts one, which ends at once.
    const std::size_t n = std::min(slots.size(), std::max<std::size_t>(list.points.size(), 1));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < n; ++w) threads.emplace_back(worker, w);
    for (std::thread &t : threads) t.join();
}

// How many failures of each kind there were in each mode, and the first of each: one cause
// often fails many points.
void print_kinds(const std::string &name, const std::vector<finding> &findings, const char *verb) {
    // The pointers lead into findings, which must not change while they are in use. run_sweep
    // sorts it beforehand, so the first of a kind is the one with the lowest ordinal.
    std::map<std::pair<std::string, std::string>, std::pair<long, const finding *>> kinds;
    for (const finding &f : findings) {
        auto &[count, first] = kinds[{f.mode, f.kind}];
        if (count++ == 0) first = &f;
    }
    for (const auto &[key, seen] : kinds)
        std::printf("%s %s: %ld %s %s; the first: %s\n", name.c_str(), key.first.c_str(),
                    seen.first, verb, key.second.c_str(), seen.second->line.c_str());
}

// Scratch roots go to a memory file system when there is one: flushes cost nothing there,
// which makes a sweep several times faster, and every flush is still made and swept.
std::string default_scratch() {
    struct statfs fs {};
    // The path alone proves nothing, as it may be an ordinary directory; the file system type has
    // to be tmpfs and the directory writable.
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
        ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
}

void print_tally(const std::string &label, const tally &t) {
    std::printf("%s: points swept: %ld, not reached: %ld, failed: %ld, left as designed: %ld\n",
                label.c_str(), t.swept, t.not_reached, t.failed, t.by_design);
}

} // namespace

// Slots, signer and work directory serve all scenarios, while results, recording and points are
// made anew for each. Exceptions from the set-up or the recording pass through to the caller,
// before any totals are printed.
int run_sweep(const options &opts, const toolset &tools) {
    // Zeroed flags mean no SA_RESTART, so a blocking call may come back with EINTR when a signal
    // arrives. The handlers stay in place after the return.
    struct sigaction stop {};
    stop.sa_handler = request_stop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    std::string base = opts.dir;
    if (base.empty()) base = default_scratch();
    // mkdtemp replaces the six X in the string itself, giving every sweep a directory of its own.
    std::string tmpl = base + "/zum-crash.XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a directory in " + base);
    const std::string work = tmpl;
    // The scratch roots go however the sweep ends; kept roots of failing points stay.
    struct cleanup {
        // As a destructor this also runs when an exception unwinds the sweep.
        std::string work;
        ~cleanup() {
            std::error_code ec;
            for (const fs::directory_entry &e : fs::directory_iterator(work, ec))
                if (e.path().filename() != "kept") fs::remove_all(e.path(), ec);
            fs::remove(work, ec); // only when nothing was kept
        }
    } scratch{work};

    signer_files signer{work + "/signer.key", work + "/signer.pem"};
    zb::keygen("/C=DE/O=Example/CN=Crash Sweep", signer.key_pem, signer.cert_pem);

    // Only the paths are set here; record and the workers fill the directories per scenario. The
    // vector keeps its size, as the workers hold references into it.
    std::vector<slot> slots(static_cast<std::size_t>(opts.jobs));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].dir = slot_dir(work, static_cast<int>(i));
        slots[i].root = slots[i].dir + "/root";
        slots[i].prepared = slots[i].dir + "/prepared";
    }

    std::map<std::string, tally> totals;
    bool kept = false;
    for (const std::string &name : opts.scenarios) {
        if (stop_requested) break;
        const auto start = std::chrono::steady_clock::now();
        const scenario sc = make_scenario(name, opts.files, work + "/kit-" + name, signer, tools);
        results res;
        // The recording is still null here. rec and unflushed are locals of this loop that ctx
        // points to, which holds because sweep_points joins its threads before it returns.
        sweep_context ctx{&opts, &tools, &sc, nullptr, work + "/kept"};
        const recording rec = record(sc, slots[0], ctx, res);
        ctx.rec = &rec;
        std::vector<std::vector<dirty_file>> unflushed;
        if (opts.power) {
            unflushed = dirty_before_each(rec.log, rec.root, slots[0].before);
            ctx.unflushed = &unflushed;
        }
        const point_list list = list_points(rec, ctx);
        // The point counts are taken before thinning, the number of runs after it. 40 kill and 20
        // error points make 100 runs with every = 1, and with every = 10 they make 4 kills and 2
        // times 3 errors, 10 runs, power cuts aside.
        std::printf("%s: %zu calls recorded, %d kill points, %d error points (each with %zu "
                    "errors), %zu runs to make%s\n",
                    name.c_str(), rec.log.calls.size(), list.kill_points, list.error_points,
                    std::size(kErrors), list.points.size(),
                    opts.every > 1 ? (", one point in " + std::to_string(opts.every)).c_str() : "");
        if (opts.power)
            std::printf("%s: %d power-cut points with data not flushed, %d with all of it "
                        "flushed (a kill's state, left to the kill sweep)\n",
                        name.c_str(), list.power_points, list.power_clean);
        if (list.beyond_when)
            std::printf("%s: %d points lie beyond call %d of their syscall, which strace cannot "
                        "name; not swept\n",
                        name.c_str(), list.beyond_when, kMaxWhen);
        std::fflush(stdout);
        sweep_points(list, slots, ctx, res);

        // Workers finish in no fixed order, so sorting is what makes two sweeps print alike. The
        // failures come last, nearest to the summary.
        for (std::vector<finding> *list : {&res.unreached, &res.designed, &res.findings}) {
            std::sort(list->begin(), list->end(), [](const finding &a, const finding &b) {
                return std::tie(a.mode, a.ordinal, a.line) < std::tie(b.mode, b.ordinal, b.line);
            });
            for (const finding &f : *list) std::printf("%s\n", f.line.c_str());
        }
        print_kinds(name, res.findings, "failed with");
        print_kinds(name, res.designed, "left as designed:");
        for (const char *mode : kModes) {
            const auto it = res.by_mode.find(mode);
            if (it == res.by_mode.end() || std::string(mode) == "uninterrupted") continue;
            print_tally(name + " " + mode, it->second);
            tally &t = totals[mode];
            t.swept += it->second.swept;
            t.not_reached += it->second.not_reached;
            t.failed += it->second.failed;
            t.by_design += it->second.by_design;
        }
        // This run is no point of a sweep and gets no tally line, but its failure must still fail
        // the whole.
        totals["uninterrupted"].failed += res.by_mode["uninterrupted"].failed;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        std::printf("%s: done in %lld s\n", name.c_str(), static_cast<long long>(secs));
        std::fflush(stdout);
        kept = kept || fs::exists(ctx.keep_dir);
    }

    // Only failures decide the result; points not reached or left as designed are printed and
    // still let the sweep pass.
    long failed = 0;
    for (const auto &[mode, t] : totals) {
        failed += t.failed;
        if (mode != "uninterrupted") print_tally("all " + mode, t);
    }
    if (kept) std::printf("roots of failing points kept in %s/kept\n", work.c_str());
    // Returns 1 even without a failure, since the points not run were never judged.
    if (stop_requested) {
        std::printf("crash sweep: interrupted\n");
        return 1;
    }
    std::printf("%s\n", failed ? "crash sweep: FAILED" : "crash sweep: passed");
    return failed ? 1 : 0;
}

} // namespace crash
