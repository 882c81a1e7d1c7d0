// Whether a system root, after a run and its recovery, is undamaged: every path as it was
// before the command or as an uninterrupted run leaves it; each package wholly in one of the
// two states, agreeing with its registration, the packages done in the command's order; a
// failed command not completed and a successful one complete; the stage area clean.
#ifndef ZUM_TESTS_CRASH_VERDICT_H
#define ZUM_TESTS_CRASH_VERDICT_H

#include <string>

#include "crash/scenario.h"
#include "crash/snapshot.h"

namespace crash {

// Something wrong with a root: what kind of thing (for the summary) and the particulars.
// A problem marked by_design is what the transactions do on purpose and say so: it is
// counted and shown apart, not as a failure.
struct problem {
    std::string kind; // "" when all is well
    std::string detail;
    bool by_design = false;

    explicit operator bool() const { return !kind.empty(); }
};

// What the interrupted command itself reported.
enum class outcome { killed, failed, succeeded };

struct reference {
    const scenario *sc = nullptr;
    const snapshot *before = nullptr;
    const snapshot *after = nullptr;
};

// Paths the comparison leaves out: the stage area (checked on its own), the history and the
// kept package files, the action log and the lock file, whose contents are a log and a
// process id.
bool compared(const std::string &path);

// The first problem found in now.
problem judge(const reference &ref, const snapshot &now, outcome how);

// A successful command that left failed_path (the system path of the one call made to
// fail) and nothing else short of the after-state: a file it could not remove, a link or
// directory it could not make, and the directories above it that it keeps from being
// empty. The transactions report those and go on, by design. p as it was when that does not
// fit.
problem went_on_past(const reference &ref, const snapshot &now, outcome how,
                     const std::string &failed_path, problem p);

// Whether every finding of `pzum check` (its output) is a stale dependency record of a
// package of the scenario installed for one that is not installed in now: what a request
// stopped between its packages leaves, as a request whose main package fails does.
bool only_dependencies_left(const reference &ref, const snapshot &now, const std::string &out);

// The first entry of the stage area of now that is not a package file.
problem stage_leftover(const snapshot &now);

// The first path (compared or not, the lock file aside) whose state differs between a and b.
std::string first_change(const snapshot &a, const snapshot &b);

} // namespace crash

#endif
