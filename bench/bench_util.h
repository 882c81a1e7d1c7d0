// Timing helpers shared by the benchmarks: medians of repeated runs, in-process or of a
// command run without a shell.
#ifndef ZUM_BENCH_BENCH_UTIL_H
#define ZUM_BENCH_BENCH_UTIL_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zumbench {

inline constexpr int repeats = 5;

// Median wall time of fn over the runs, in milliseconds.
inline double median_ms(const std::function<void()> &fn, int runs = repeats) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        t.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Runs argv (no shell), output to /dev/null; false when it cannot run or fails.
bool run_quiet(const std::vector<std::string> &argv, const std::string &cwd = {});

// Median of run_quiet over the runs; a negative result means the command failed.
double median_cmd_ms(const std::vector<std::string> &argv, const std::string &cwd = {},
                     int runs = repeats);

// Name of the i-th package of the generated inventories and catalogues.
std::string pkg_name(int i);
// An inventory of n installed packages pkg_name(0..n-1) under dir/inv (configuration
// dir/zum.conf), and a dpkg database of the same packages under dir/dpkg.
void make_inventory(const std::filesystem::path &dir, int n);

inline void row(const char *what, double ms) {
    if (ms < 0)
        std::printf("  %-58s %10s\n", what, "n/a");
    else
        std::printf("  %-58s %10.1f ms\n", what, ms);
}

} // namespace zumbench

#endif
