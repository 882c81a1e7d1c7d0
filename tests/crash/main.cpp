// zum-crash-sweep: kills pzum at every change it makes to a system root, and fails each of
// its writing calls, and checks that `pzum recover` always leaves an undamaged system.
#include <cstdio>
#include <exception>

#include "crash/options.h"
#include "crash/pzum_run.h"
#include "crash/sweep.h"
#include "crash/system_root.h"

#ifndef STRACE_EXE
#define STRACE_EXE ""
#endif

int main(int argc, char **argv) {
    const std::optional<crash::options> opts = crash::parse_options(argc, argv);
    if (!opts) return 2;
    try {
        crash::toolset tools;
        tools.pzum = PZUM_EXE;
        tools.backend = ZUC_DIRS_MODULE;
        tools.ash = crash::find_ash();
        tools.strace = crash::find_strace(STRACE_EXE);
        if (tools.strace.empty()) {
            std::fprintf(stderr, "zum-crash-sweep: strace is not installed\n");
            return 2;
        }
        return crash::run_sweep(*opts, tools);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zum-crash-sweep: %s\n", e.what());
        return 2;
    }
}
