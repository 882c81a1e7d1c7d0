// The real pzum run on a system root, directly or under strace, with the environment a test
// gives it: ZUM_SYSROOT, a plain PATH and locale, and the sanitizer settings of the build.
#ifndef ZUM_TESTS_CRASH_PZUM_RUN_H
#define ZUM_TESTS_CRASH_PZUM_RUN_H

#include <string>
#include <vector>

#include "crash/child.h"

namespace crash {

struct toolset {
    std::string pzum;
    std::string strace;
    std::string backend; // zuc-dirs.so
    std::string ash;
};

// Finds strace (the configured path, else on PATH); "" when it is not installed.
std::string find_strace(const std::string &configured);

// pzum args on root; its output files go to the directory work.
child_result run_pzum(const toolset &t, const std::string &root, const std::string &work,
                      const std::vector<std::string> &args);

// The same under strace with the options given (-o, -e ...). The leak checker cannot run
// under ptrace, so it is off for these runs.
child_result run_traced(const toolset &t, const std::string &root, const std::string &work,
                        const std::vector<std::string> &strace_options,
                        const std::vector<std::string> &args);

// A sanitizer's report in the output of a run, or "".
std::string sanitizer_report(const child_result &r);

} // namespace crash

#endif
