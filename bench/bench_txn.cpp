// Installing, updating and removing packages, each run into a fresh system root: one
// package of many files, and many small packages through one meta package that depends on
// them all. The engine's transactions beside dpkg on .deb files of the same trees, each
// durable and with its flushes turned off (so the table shows what the flushes cost), and
// bsdtar unpacking the bare payloads.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_txn.h"
#include "bench_util.h"

namespace fs = std::filesystem;

namespace zumbench {

namespace {

using txn::scenario;
using txn::step_times;

// Each vector gets one entry per run, failed runs included, so the three stay the same length.
// Once ok turns false it stays false for the whole scenario.
struct side_samples {
    bool ok = true;
    std::vector<txn::step_time> install, update, remove;
};

// The run of the median wall time (with its CPU and planning times); all -1 when a run
// failed.
txn::step_time median(std::vector<txn::step_time> v, bool ok) {
    // A default step_time holds -1 in every field, which time_row, ratio and the cost lambda turn
    // into n/a.
    if (!ok || v.empty()) return {};
    std::sort(v.begin(), v.end(), [](auto &a, auto &b) { return a.wall < b.wall; });
    // With an even number of runs this is the upper of the two middle ones: for 4 runs, index 2,
    // the third fastest.
    return v[v.size() / 2];
}

// fmt must consume exactly one double. snprintf cuts the text to 31 characters, so a longer result
// is shortened rather than overrunning buf.
std::string number(const char *fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A negative plan or dirtied drops just its own part of the line, so a side that measures neither
// still gets its wall and CPU times. dropped is printed under the check on dirtied. Bytes become
// decimal megabytes: 2500000 prints as 2.5 MB.
void time_row(const char *what, txn::step_time t) {
    if (t.wall < 0)
        std::printf("  %-58s %10s\n", what, "n/a");
    else
        std::printf("  %-58s %10.1f ms  (CPU %.1f ms%s%s)\n", what, t.wall, t.cpu,
                    t.plan < 0 ? "" : ("; planning " + number("%.1f", t.plan) + " ms").c_str(),
                    t.dirtied < 0 ? ""
                                  : ("; dirtied " + number("%.1f", t.dirtied / 1e6) + " MB, " +
                                     number("%.1f", t.dropped / 1e6) + " MB dropped unwritten")
                                        .c_str());
}

// Below 1 means ours took less time: 50 ms against 200 ms gives 0.25x. A peer time of zero also
// yields n/a, which keeps the division defined.
std::string ratio(double ours, double peer) {
    return ours < 0 || peer <= 0 ? std::string("n/a") : number("%.2fx", ours / peer);
}

void pair_row(const char *what, const std::string &a, const std::string &b) {
    std::printf("  %-58s %10s %10s\n", what, a.c_str(), b.c_str());
}

// Times are stored even when the run failed; the cleared ok makes median discard the whole side
// later, good runs included.
void record(side_samples &side, bool ok, const step_times &t) {
    side.ok = side.ok && ok;
    side.install.push_back(t.install);
    side.update.push_back(t.update);
    side.remove.push_back(t.remove);
}

// The ways a scenario is carried out: the engine and dpkg each durable (as they come) and
// with their flushes turned off, and the bare unpacking as the floor.
enum side_id {
    // These values index kSideDirs, the sides array and the rows of each step in report, so the
    // order must match in all of them. side_count has to stay last, since it is the array size.
    zum_durable,
    zum_unsafe,
    dpkg_durable,
    dpkg_unsafe,
    pacman_side,
    yardstick,
    side_count
};

// The size is fixed by side_count, so an entry left out would compile and become a null pointer.
constexpr const char *kSideDirs[side_count] = {"zum",         "zum-unsafe", "dpkg",
                                               "dpkg-unsafe", "pacman",     "tar"};

bool run_side(side_id id, const scenario &s, const fs::path &root, const txn::tools &t,
              step_times &ms) {
    switch (id) {
    case zum_durable:
        return txn::zum_chain(s, root, t, false, ms);
    case zum_unsafe:
        return txn::zum_chain(s, root, t, true, ms);
    case dpkg_durable:
        return txn::dpkg_chain(s, root, false, ms);
    case dpkg_unsafe:
        return txn::dpkg_chain(s, root, true, ms);
    case pacman_side:
        return txn::pacman_chain(s, root, ms);
    // Takes yardstick, and would also take any new side_id added without a case of its own.
    default:
        return txn::tar_chain(s, root, ms);
    }
}

void report(const scenario &s, const side_samples (&sides)[side_count]) {
    bool ok = true;
    // One failed side puts the warning in every heading of the scenario, while only that side's
    // figures turn into n/a.
    for (const side_samples &side : sides) ok = ok && side.ok;
    const char *bad = ok ? "" : " (A RUN FAILED: figures marked n/a are not valid)";
    // names includes the main package, so a scenario of a single package has exactly one entry.
    const bool meta = s.names.size() > 1;
    const std::string install =
        "Installing " + s.title + (meta ? " (one request: a meta package depending on all)" : "");
    const std::string update = "Updating " + s.title +
                               " to a second build (same paths, new content)" +
                               (meta ? "; one command, a request per package" : "");
    const std::string remove =
        "Removing " + s.title + (meta ? " (one request: the meta package, the rest along)" : "");
    // what refers to the strings built above, which must outlive the table. samples is a pointer
    // to member, picking the install, update or remove vector so that one loop can print all three
    // steps.
    struct step {
        const std::string &what;
        const char *rows[side_count];
        const std::vector<txn::step_time> side_samples::*samples;
    };
    const step steps[] = {
        {install,
         {"zum: zum_pre_install + zum_exe_install (durable)", "zum: the same, unsafe_io = yes",
          "dpkg --root -i of the .deb files (durable)", "dpkg: the same, --force-unsafe-io",
          "pacman --root -U of its packages (flushes nothing)",
          "bsdtar -xzf of the payloads (yardstick)"},
         &side_samples::install},
        {update,
         {"zum: zum_pre_update + zum_exe_update (durable)", "zum: the same, unsafe_io = yes",
          "dpkg --root -i of the new .deb files (durable)", "dpkg: the same, --force-unsafe-io",
          "pacman --root -U of the new packages (flushes nothing)",
          "bsdtar -xzf of the new payloads over them (yardstick)"},
         &side_samples::update},
        {remove,
         {"zum: zum_pre_delete + zum_exe_delete (durable)", "zum: the same, unsafe_io = yes",
          "dpkg --root --purge of every package (durable)", "dpkg: the same, --force-unsafe-io",
          "pacman --root -R of every package (flushes nothing)", "rm -rf of the files (yardstick)"},
         &side_samples::remove},
    };
    for (const step &st : steps) {
        std::printf("%s%s\n", st.what.c_str(), bad);
        txn::step_time t[side_count];
        for (int i = 0; i < side_count; ++i) {
            // ok covers a side's whole chain, so a failed removal blanks its install and update
            // figures too.
            t[i] = median(sides[i].*st.samples, sides[i].ok);
            time_row(st.rows[i], t[i]);
        }
        // The sign is always printed: 120 ms durable against 80 ms unsafe gives +40.0 ms, and a
        // negative result means the durable run was the faster one.
        auto cost = [&](side_id durable, side_id unsafe) {
            return t[durable].wall < 0 || t[unsafe].wall < 0
                       ? std::string("n/a")
                       : number("%+.1f ms", t[durable].wall - t[unsafe].wall);
        };
        pair_row("what durability costs (durable - unsafe): zum, dpkg",
                 cost(zum_durable, zum_unsafe), cost(dpkg_durable, dpkg_unsafe));
        pair_row("zum / dpkg: both durable, both unsafe",
                 ratio(t[zum_durable].wall, t[dpkg_durable].wall),
                 ratio(t[zum_unsafe].wall, t[dpkg_unsafe].wall));
        pair_row("zum / pacman: zum durable, zum unsafe",
                 ratio(t[zum_durable].wall, t[pacman_side].wall),
                 ratio(t[zum_unsafe].wall, t[pacman_side].wall));
        pair_row("zum / yardstick: durable, unsafe", ratio(t[zum_durable].wall, t[yardstick].wall),
                 ratio(t[zum_unsafe].wall, t[yardstick].wall));
    }
}

void run_scenario(const scenario &s, const fs::path &roots, const txn::tools &t, int runs) {
    side_samples sides[side_count];
    // Each round goes through all sides before the next begins, so a slow drift in the machine's
    // speed is spread over them instead of falling on one.
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < side_count; ++i) {
            step_times ms;
            const bool ok = run_side(static_cast<side_id>(i), s, roots / kSideDirs[i], t, ms);
            record(sides[i], ok, ms);
        }
    // roots must sit directly under the directory given to engine_begin, because zum.log is looked
    // for in its parent.
    if (!sides[zum_durable].ok || !sides[zum_unsafe].ok) {
        // The work directory goes when run.sh ends: the last of the engine's messages now.
        std::string text = txn::read_text(roots.parent_path() / "zum.log") +
                           txn::read_text(roots / "zum-stderr.log");
        // Keeps the end of the text: of 10000 bytes the first 6000 go.
        if (text.size() > 4000) text.erase(0, text.size() - 4000);
        std::fprintf(stderr, "zum transactions failed; the engine's last messages:\n%s\n",
                     text.c_str());
    }
    report(s, sides);
    // Only the system roots are deleted; roots itself also holds the scenario's generated trees
    // and packages.
    for (const char *dir : kSideDirs) fs::remove_all(roots / dir);
}

} // namespace

void bench_txn(const fs::path &work, const txn::tools &t, int files, int packages, int runs) {
    constexpr int kFilesPerPackage = 50;
    std::printf("Transactions, each run into a fresh system root (medians of %d runs)\n", runs);
    // Output that does not go to a terminal is buffered in blocks, so without this the heading
    // could appear only long after the runs began.
    std::fflush(stdout);
    fs::create_directories(work);
    txn::engine_begin(work);
    try {
        // The same directory serves for the generated packages and, in the next call, for the
        // sides' system roots. An exception here skips the second scenario as well.
        const scenario big = txn::make_big(work / "big", t, files);
        run_scenario(big, work / "big", t, runs);
        std::fflush(stdout);
        const scenario many = txn::make_many(work / "many", t, packages, kFilesPerPackage);
        run_scenario(many, work / "many", t, runs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "transaction benchmarks: %s\n", e.what());
    }
    // Placed after the handler so that the engine is also shut down when a scenario threw a
    // standard exception.
    txn::engine_end();
}

} // namespace zumbench
