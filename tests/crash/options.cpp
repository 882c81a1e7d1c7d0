/*
 * Turns the sweep's arguments into an options value in one pass from left to right. The fields
 * start from their initializers in options.h, the full scenario list and the machine's core count;
 * each option then overwrites its own fields, so the last one given wins. The first bad argument
 * ends the pass with a message and the usage text on stderr, and main turns the empty result into
 * exit status 2.
 */
#include "crash/options.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "crash/scenario.h"

namespace crash {

// The defaults named here are plain text, set separately in the options struct and in
// parse_options, so a changed default has to be changed here too.
const char *const kUsage =
    "usage: zum-crash-sweep [--scenario install|upgrade|remove|all]\n"
    "                       [--mode kill|errors|both|power] [--files N] [--jobs J] [--every K]\n"
    "                       [--recovery-every K] [--recovery-points N] [--power-files N]\n"
    "                       [--keep] [--dir DIR]\n"
    "Kills pzum (SIGKILL) at every change it makes to the file system, and makes each of its\n"
    "writes, renames, removals, directory creations, opens for writing and flushes fail with\n"
    "ENOSPC, EIO and EACCES; after `pzum recover` every path of the system root must be as it\n"
    "was before the command or as an uninterrupted run leaves it. With --mode power, cuts the\n"
    "power instead: at every point where data is written but not flushed, the states a cut\n"
    "may leave (that data lost or zeros) are recovered and judged alike.\n"
    "  --scenario         which transaction to interrupt (default all)\n"
    "  --mode             kill points, injected errors, both (default), or power cuts\n"
    "  --files            data files of the main package (default 5)\n"
    "  --jobs             parallel workers, each with its own system root (default: cores)\n"
    "  --every            sweep every K-th point only (default 1: all)\n"
    "  --recovery-every   also kill the recovery of every K-th kill point (default 10; 0: never)\n"
    "  --recovery-points  at how many of that recovery's own points (default 4; 0: all)\n"
    "  --power-files      of a power cut's files with unflushed data, lose each of the N\n"
    "                     freshest alone too (default 4)\n"
    "  --keep             keep the roots of failing points\n"
    "  --dir              where the scratch roots go (default /dev/shm when it is a tmpfs,\n"
    "                     else $TMPDIR or /tmp)\n";

namespace {

// Accepts a whole decimal number from min to 1000000 and leaves out alone otherwise. "12x" fails
// because end stops at the x. Empty text needs its own test: strtol gives 0 for it with end at the
// terminator, which would pass where min is 0. A number too big for long comes back as LONG_MAX
// and fails the upper limit.
bool number(const char *text, int min, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < min || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

std::optional<options> parse_options(int argc, char **argv) {
    options o;
    o.scenarios = scenario_names();
    o.jobs = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown.
    if (o.jobs < 1) o.jobs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        const char *value = has_value ? argv[i + 1] : "";
        bool ok = true;
        if (arg == "--keep") {
            o.keep = true;
            continue;
        }
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (!has_value) {
            std::fprintf(stderr, "zum-crash-sweep: %s needs a value\n%s", arg.c_str(), kUsage);
            return std::nullopt;
        }
        // Steps over the value, so that the loop's own increment lands on the next option.
        ++i;
        if (arg == "--scenario") {
            const std::string v = value;
            if (v == "all") {
                o.scenarios = scenario_names();
            } else {
                // Stays false unless a known name matches; an unknown one is stored below but
                // thrown away with the rest of o.
                ok = false;
                for (const std::string &n : scenario_names())
                    if (n == v) ok = true;
                o.scenarios = {v};
            }
        } else if (arg == "--mode") {
            const std::string v = value;
            ok = v == "kill" || v == "errors" || v == "both" || v == "power";
            // All three flags are set each time, since kill and errors start out true: "power" has
            // to clear both, and "errors" leaves only errors set.
            o.power = v == "power";
            o.kill = v == "kill" || v == "both";
            o.errors = v == "errors" || v == "both";
        } else if (arg == "--files") {
            ok = number(value, 1, o.files);
        } else if (arg == "--jobs") {
            ok = number(value, 1, o.jobs) && o.jobs <= 999;
        } else if (arg == "--every") {
            ok = number(value, 1, o.every);
        } else if (arg == "--recovery-every") {
            // Zero is allowed here because it has a meaning of its own: never kill a recovery.
            ok = number(value, 0, o.recovery_every);
        } else if (arg == "--recovery-points") {
            ok = number(value, 0, o.recovery_points);
        } else if (arg == "--power-files") {
            ok = number(value, 0, o.power_files);
        } else if (arg == "--dir") {
            o.dir = value;
        } else {
            std::fprintf(stderr, "zum-crash-sweep: unknown option %s\n%s", arg.c_str(), kUsage);
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "zum-crash-sweep: bad value for %s: %s\n%s", arg.c_str(), value,
                         kUsage);
            return std::nullopt;
        }
    }
    return o;
}

} // namespace crash
