// What strace tells about a run: the system calls that can change a file system, one line
// each, read back into calls numbered per syscall the way strace's injection counts them
// (`when=N`), and which of them are points worth killing or failing the program at.
#ifndef ZUM_TESTS_CRASH_STRACE_LOG_H
#define ZUM_TESTS_CRASH_STRACE_LOG_H

#include <map>
#include <string>
#include <vector>

namespace crash {

// The -e trace= set: every syscall that creates, writes, renames, removes or flushes.
const std::string &changing_syscalls();

// The -e option that traces names (comma-separated), and execve, whose line opens every log
// with the program's own process (with -f, the scripts' processes follow in the log).
std::string trace_option(const std::string &names);

struct traced_call {
    std::string name;
    int index = 0;      // 1 for the first call of this name in the process, and so on
    std::string args;   // as printed, between the parentheses
    std::string result; // as printed after " = " ("?" when the process died in the call)
    bool failed = false;
    bool injected = false;
    // Where the call acts: descriptor paths (from -y) and path arguments, resolved against
    // the descriptor before them; "" for a place strace could not name.
    std::vector<std::string> places;
};

// A log of the traced program, written with or without -f: the calls of the program's own
// process, and for the processes it started (package scripts), how many calls of each name
// the busiest of them made.
struct trace {
    std::vector<traced_call> calls;
    bool killed = false; // "+++ killed by SIGKILL +++" for the program's own process
    std::map<std::string, int> children_most;
};

trace parse_trace(const std::string &text);

// An argument list split at its top-level commas, strings and descriptor paths kept whole.
std::vector<std::string> split_args(const std::string &args);

// Whether a call changes something when it succeeds: every traced call except an open
// without O_WRONLY, O_RDWR, O_CREAT and O_TRUNC.
bool changes_something(const traced_call &c);
// Whether the call may act inside root: some place of it is under root, or unknown.
bool may_act_under(const traced_call &c, const std::string &root);
// Whether making the call fail is part of the error sweep: writes, renames, removals,
// directory creation, opens for writing and flushes.
bool error_sweep_syscall(const traced_call &c);

// A stable description of the call for comparing runs: its name and places, root shown as
// "@", without data, sizes, times, descriptor numbers or the process ids in temporary names
// (which differ between runs).
std::string signature(const traced_call &c, const std::string &root);

// The call's first place inside root, as a system path ("" when none is known).
std::string system_place(const traced_call &c, const std::string &root);

} // namespace crash

#endif
