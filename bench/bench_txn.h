// The transaction benchmarks' shared pieces: the generated scenarios (package trees in two
// versions, packed as .zuk, as .deb and as plain gzip'd tarballs of the data), the three
// sides that carry them out, and the timing of one step.
#ifndef ZUM_BENCH_BENCH_TXN_H
#define ZUM_BENCH_BENCH_TXN_H

#include <filesystem>
#include <string>
#include <vector>

namespace zumbench::txn {

namespace fs = std::filesystem;

// What run.sh made: the builder, a signing key with its certificate, and a certificate
// store that trusts it.
struct tools {
    fs::path zuk_build;
    fs::path key;
    fs::path cert;
    fs::path certstore;
};

// One build of every package of a scenario.
struct build {
    std::string version;
    fs::path repo;              // directory of its .zuk files
    std::vector<fs::path> zuks; // in the order of scenario::names
    std::vector<fs::path> debs; // likewise
    std::vector<fs::path> pkgs; // pacman's .pkg.tar.gz, likewise
    std::vector<fs::path> tgzs; // the data payloads, of the packages that have data
    std::string probe_text;     // content of scenario::probe in this build
};

// Packages installed, updated to a second build with the same paths, and removed.
struct scenario {
    std::string title;
    std::string main;               // the package a user names
    std::vector<std::string> names; // every package, main first
    int files = 0;                  // data files over all packages
    std::string probe;              // system path of one data file
    build builds[2];
};

// Content of the i-th generated file of a build: small text files of varied size.
std::string file_text(int version, int i);

// A package of files data files; a meta package depending on packages packages of
// per_package files each. Trees, package files and payloads go under dir.
scenario make_big(const fs::path &dir, const tools &t, int files);
scenario make_many(const fs::path &dir, const tools &t, int packages, int per_package);

// Regular files under root/usr, and the content of a system path under root.
int count_files(const fs::path &root);
std::string read_text(const fs::path &path);

// A fresh system root for each side (the previous one removed). unsafe_io: the engine's
// configuration turns its flushes off.
void fresh_zum_root(const fs::path &root, const tools &t, bool unsafe_io);
void fresh_dpkg_root(const fs::path &root);
void fresh_pacman_root(const fs::path &root);
void fresh_plain_root(const fs::path &root);

// The engine's process-wide state as a front-end sets it up: the log (errors and warnings,
// into dir/zum.log), the UI handle, questions answered with their defaults.
void engine_begin(const fs::path &dir);
void engine_end();

// The three steps of a scenario on one side; false when a step failed or left the system
// other than it should. ms gets each step's times.
// Wall time, CPU time of the process and its children, and (engine only) wall time spent
// planning, of one step in milliseconds; the bytes the step and its children dirtied in the
// page cache (what a flush writes out), and of those the bytes dropped again before they
// were written (files removed while still dirty), from /proc/self/io.
struct step_time {
    double wall = -1, cpu = -1, plan = -1;
    double dirtied = -1, dropped = -1;
};
struct step_times {
    step_time install, update, remove;
};
// unsafe_io: the engine with unsafe_io = yes, dpkg with --force-unsafe-io; otherwise both
// as they come, durable.
bool zum_chain(const scenario &s, const fs::path &root, const tools &t, bool unsafe_io,
               step_times &ms);
bool dpkg_chain(const scenario &s, const fs::path &root, bool unsafe_io, step_times &ms);
// pacman has no durable mode: it flushes nothing before it returns.
bool pacman_chain(const scenario &s, const fs::path &root, step_times &ms);
bool tar_chain(const scenario &s, const fs::path &root, step_times &ms);

} // namespace zumbench::txn

#endif
