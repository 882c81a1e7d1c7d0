/*
 * Runs a command straight from its argument vector, waits for it to end and reduces the outcome to
 * a bool; the timing wrapper repeats that and turns a failure in any run into -1.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zumbench {

bool run_quiet(const std::vector<std::string> &argv, const std::string &cwd) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    // A child killed by a signal counts as failed, like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median_cmd_ms(const std::vector<std::string> &argv, const std::string &cwd, int runs) {
    bool ok = true;
    // run_quiet comes before ok, so later runs are still executed and timed after a failure.
    double ms = median_ms([&] { ok = run_quiet(argv, cwd) && ok; }, runs);
    return ok ? ms : -1;
}

} // namespace zumbench
