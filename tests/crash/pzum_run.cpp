/*
 * Starts pzum on a given system root, directly or under strace, and picks sanitizer reports out of
 * what it printed. Both ways of starting it build an argument list and go through one helper,
 * which sets the environment, directory and output files before run_child waits for the end.
 */
#include "crash/pzum_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace crash {

namespace {

// Builds the environment from scratch, so apart from the sanitizer options nothing of the caller's
// own settings can alter a run.
std::vector<std::string> environment(const std::string &root, bool traced) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + root,
                                    "ZUM_SYSROOT=" + root};
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // LeakSanitizer cannot work in a process that is being traced. The setting goes last so that
    // it overrides an earlier one: "detect_leaks=1" becomes "detect_leaks=1:detect_leaks=0".
    if (traced) asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
    if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
    for (const char *keep : {"UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    return env;
}

// The output files have fixed names under work and are truncated by each run, so runs going on at
// the same time need separate work directories.
child_result run(const std::vector<std::string> &argv, const std::string &root,
                 const std::string &work, bool traced) {
    child_request req;
    req.argv = argv;
    req.env = environment(root, traced);
    req.cwd = root;
    req.out_file = work + "/stdout.txt";
    req.err_file = work + "/stderr.txt";
    return run_child(req);
}

} // namespace

// Searches this process's PATH, not the fixed one given to the children; an empty result means
// none was found.
std::string find_strace(const std::string &configured) {
    if (!configured.empty() && ::access(configured.c_str(), X_OK) == 0) return configured;
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        const std::string p = dir + "/strace";
        if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

child_result run_pzum(const toolset &t, const std::string &root, const std::string &work,
                      const std::vector<std::string> &args) {
    std::vector<std::string> argv = {t.pzum};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, root, work, false);
}

child_result run_traced(const toolset &t, const std::string &root, const std::string &work,
                        const std::vector<std::string> &strace_options,
                        const std::vector<std::string> &args) {
    std::vector<std::string> argv = {t.strace};
    argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    // Ends strace's own options, so that arguments meant for pzum are not read as strace's.
    argv.push_back("--");
    argv.push_back(t.pzum);
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, root, work, true);
}

std::string sanitizer_report(const child_result &r) {
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const std::size_t at = r.err.find(mark);
        if (at == std::string::npos) continue;
        const std::size_t nl = r.err.rfind('\n', at);
        const std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
        // A last line without a newline gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(r.err.find('\n', at), r.err.size());
        return r.err.substr(begin, end - begin);
    }
    return "";
}

} // namespace crash
