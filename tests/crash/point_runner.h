// One point of the sweep, in a worker's own system root: the prepared before-state put back,
// pzum run with strace killing it at (or failing) one recorded call, then `pzum recover`
// twice, and the root judged; for some kill points the recovery is killed in turn.
#ifndef ZUM_TESTS_CRASH_POINT_RUNNER_H
#define ZUM_TESTS_CRASH_POINT_RUNNER_H

#include <string>
#include <vector>

#include "crash/options.h"
#include "crash/power_model.h"
#include "crash/pzum_run.h"
#include "crash/scenario.h"
#include "crash/snapshot.h"
#include "crash/strace_log.h"
#include "crash/verdict.h"

namespace crash {

// The uninterrupted run of a scenario, which the points refer to.
struct recording {
    std::string root; // where it ran
    trace log;
    snapshot after;
};

// A worker's place: its directory, the root the points run in (always the same path, so
// that every run sees paths of one length) and the prepared before-state beside it.
struct slot {
    std::string dir;
    std::string root;
    std::string prepared;
    snapshot before;
};

struct point {
    std::size_t call = 0; // index into the recording's calls
    int ordinal = 0;      // 1-based among the points of its mode
    std::string error;    // "ENOSPC", "EIO", "EACCES"; "" to kill
    bool kill_recovery = false;
    bool power = false; // a power cut before the call (call: the number of calls for the end)
};

// The verdict on one run: not reached (the call never came), or what was wrong, if anything.
struct run_verdict {
    std::string mode; // "kill", "kill-recovery", "errors"
    bool reached = true;
    std::string recovery_call; // the recovery's own call that was killed, for kill-recovery
    problem failure;
    std::string unreached; // how the run ended instead, when it was not reached
    std::string state;     // the power cut's state, for power
};

struct sweep_context {
    const options *opts = nullptr;
    const toolset *tools = nullptr;
    const scenario *sc = nullptr;
    const recording *rec = nullptr;
    std::string keep_dir;
    // For a power sweep: the files with unflushed data before each recorded call.
    const std::vector<std::vector<dirty_file>> *unflushed = nullptr;
};

// "openat#12 /var/lib/zum/installed/a/desc.txt": the call as the report names it.
std::string call_name(const traced_call &c, const std::string &root);

// Kills pzum at the recorded call c in s; reached tells whether it got there at all (and
// unreached how it ended instead).
problem kill_at(const sweep_context &ctx, const slot &s, const traced_call &c, bool &reached,
                std::string &unreached);

// Copies the root of s to the kept roots under name, when --keep asks for it: a note of where.
std::string keep_root(const sweep_context &ctx, const slot &s, const std::string &name);

// Runs the point: one verdict for it, and one per killed recovery point.
std::vector<run_verdict> run_point(const sweep_context &ctx, const slot &s, const point &p);

// Runs `pzum recover` (recorded into trace_file when not ""), a second one, judges the root
// and runs `pzum check`. failed_path: the system path of the call made to fail, if any.
problem recover_and_judge(const sweep_context &ctx, const slot &s, outcome how,
                          const std::string &trace_file, const std::string &failed_path = "");

} // namespace crash

#endif
