// The sweep's command line.
#ifndef ZUM_TESTS_CRASH_OPTIONS_H
#define ZUM_TESTS_CRASH_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace crash {

struct options {
    std::vector<std::string> scenarios; // in sweep order
    bool kill = true;
    bool errors = true;
    bool power = false;  // power cuts instead of kills and errors
    int power_files = 4; // of a power cut's files with unflushed data, lose each alone
    int files = 5;
    int jobs = 1;
    int every = 1;           // sweep every K-th point
    int recovery_every = 10; // of the kill points swept, kill the recovery of every K-th
    int recovery_points = 4; // at most this many points of such a recovery (0: all)
    bool keep = false;
    std::string dir; // where scratch roots go (default: the temporary directory)
};

extern const char *const kUsage;

// The options of argv, or nullopt after printing why they are wrong.
std::optional<options> parse_options(int argc, char **argv);

} // namespace crash

#endif
