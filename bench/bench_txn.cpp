// Installing, updating and removing packages, each run into a fresh system root: one
// package of many files, and many small packages through one meta package that depends on
// them all. The engine's transactions beside dpkg on .deb files of the same trees and bsdtar
// unpacking the bare payloads.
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

struct side_samples {
    bool ok = true;
    std::vector<txn::step_time> install, update, remove;
};

// The run of the median wall time (with its CPU and planning times); all -1 when a run
// failed.
txn::step_time median(std::vector<txn::step_time> v, bool ok) {
    if (!ok || v.empty()) return {};
    std::sort(v.begin(), v.end(), [](auto &a, auto &b) { return a.wall < b.wall; });
    return v[v.size() / 2];
}

std::string number(const char *fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

void time_row(const char *what, txn::step_time t) {
    if (t.wall < 0)
        std::printf("  %-58s %10s\n", what, "n/a");
    else
        std::printf("  %-58s %10.1f ms  (CPU %.1f ms%s)\n", what, t.wall, t.cpu,
                    t.plan < 0 ? "" : ("; planning " + number("%.1f", t.plan) + " ms").c_str());
}

void ratio_row(double ours, double dpkg, double floor) {
    auto ratio = [&](double peer) {
        return ours < 0 || peer <= 0 ? std::string("n/a") : number("%.2fx", ours / peer);
    };
    std::printf("  %-58s %10s %8s\n", "zum / dpkg, zum / yardstick", ratio(dpkg).c_str(),
                ratio(floor).c_str());
}

void record(side_samples &side, bool ok, const step_times &t) {
    side.ok = side.ok && ok;
    side.install.push_back(t.install);
    side.update.push_back(t.update);
    side.remove.push_back(t.remove);
}

void report(const scenario &s, const side_samples &zum, const side_samples &dpkg,
            const side_samples &tar) {
    const bool ok = zum.ok && dpkg.ok && tar.ok;
    const char *bad = ok ? "" : " (A RUN FAILED: figures marked n/a are not valid)";
    const bool meta = s.names.size() > 1;
    const std::string install =
        "Installing " + s.title + (meta ? " (one request: a meta package depending on all)" : "");
    const std::string update = "Updating " + s.title +
                               " to a second build (same paths, new content)" +
                               (meta ? "; one command, a request per package" : "");
    const std::string remove =
        "Removing " + s.title + (meta ? " (one request: the meta package, the rest along)" : "");
    struct step {
        const std::string &what;
        const char *ours, *peer, *floor;
        const std::vector<txn::step_time> side_samples::*samples;
    };
    const step steps[] = {
        {install, "zum: zum_pre_install + zum_exe_install", "dpkg --root -i of the .deb files",
         "bsdtar -xzf of the payloads (yardstick)", &side_samples::install},
        {update, "zum: zum_pre_update + zum_exe_update", "dpkg --root -i of the new .deb files",
         "bsdtar -xzf of the new payloads over them (yardstick)", &side_samples::update},
        {remove, "zum: zum_pre_delete + zum_exe_delete", "dpkg --root --purge of every package",
         "rm -rf of the files (yardstick)", &side_samples::remove},
    };
    for (const step &st : steps) {
        std::printf("%s%s\n", st.what.c_str(), bad);
        const txn::step_time ours = median(zum.*st.samples, zum.ok);
        const txn::step_time peer = median(dpkg.*st.samples, dpkg.ok);
        const txn::step_time floor = median(tar.*st.samples, tar.ok);
        time_row(st.ours, ours);
        time_row(st.peer, peer);
        time_row(st.floor, floor);
        ratio_row(ours.wall, peer.wall, floor.wall);
    }
}

void run_scenario(const scenario &s, const fs::path &roots, const txn::tools &t, int runs) {
    side_samples zum, dpkg, tar;
    for (int r = 0; r < runs; ++r) {
        step_times ms;
        record(zum, txn::zum_chain(s, roots / "zum", t, ms), ms);
        ms = {};
        record(dpkg, txn::dpkg_chain(s, roots / "dpkg", ms), ms);
        ms = {};
        record(tar, txn::tar_chain(s, roots / "tar", ms), ms);
    }
    if (!zum.ok) {
        // The work directory goes when run.sh ends: the last of the engine's messages now.
        std::string text = txn::read_text(roots.parent_path() / "zum.log") +
                           txn::read_text(roots / "zum-stderr.log");
        if (text.size() > 4000) text.erase(0, text.size() - 4000);
        std::fprintf(stderr, "zum transactions failed; the engine's last messages:\n%s\n",
                     text.c_str());
    }
    report(s, zum, dpkg, tar);
    for (const char *side : {"zum", "dpkg", "tar"}) fs::remove_all(roots / side);
}

} // namespace

void bench_txn(const fs::path &work, const txn::tools &t, int files, int packages, int runs) {
    constexpr int kFilesPerPackage = 50;
    std::printf("Transactions, each run into a fresh system root (medians of %d runs)\n", runs);
    std::fflush(stdout);
    fs::create_directories(work);
    txn::engine_begin(work);
    try {
        const scenario big = txn::make_big(work / "big", t, files);
        run_scenario(big, work / "big", t, runs);
        std::fflush(stdout);
        const scenario many = txn::make_many(work / "many", t, packages, kFilesPerPackage);
        run_scenario(many, work / "many", t, runs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "transaction benchmarks: %s\n", e.what());
    }
    txn::engine_end();
}

} // namespace zumbench
