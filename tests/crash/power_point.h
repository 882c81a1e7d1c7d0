// One point of the power-cut sweep: pzum killed at a recorded call (or run to its end), and
// from what that leaves the states a power cut there may leave instead, the unflushed data
// of files missing or zeros (see power_model.h), each recovered and judged as a kill is.
// The states of a point, a bounded set: all its unflushed data lost, all of it zeros, and
// the freshest files' data lost one at a time (up to --power-files of them).
#ifndef ZUM_TESTS_CRASH_POWER_POINT_H
#define ZUM_TESTS_CRASH_POWER_POINT_H

#include <string>
#include <vector>

#include "crash/point_runner.h"
#include "crash/power_model.h"

namespace crash {

// One state: which files lose their data, and whether as zeros (else cut off).
struct power_state {
    std::string name;
    std::vector<const dirty_file *> lost;
    bool zeros = false;
};

std::vector<power_state> power_states(const std::vector<dirty_file> &dirty, int alone);

// Makes the files of state s lose their data in the tree at root. Whether anything changed.
bool apply_power_state(const std::string &root, const power_state &s);

// Replaces dst by a copy of src that keeps the hard links between its files.
void copy_tree_linked(const std::string &src, const std::string &dst);

// One verdict per state of the point.
std::vector<run_verdict> run_power(const sweep_context &ctx, const slot &s, const point &p);

} // namespace crash

#endif
