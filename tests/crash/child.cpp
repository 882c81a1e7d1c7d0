#include "crash/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/tmpdir.h"

namespace crash {

namespace {

std::vector<char *> pointers(const std::vector<std::string> &strings) {
    std::vector<char *> v;
    for (const std::string &s : strings) v.push_back(const_cast<char *>(s.c_str()));
    v.push_back(nullptr);
    return v;
}

// Waits until pid has ended, leaving it unreaped (so its group id cannot be taken by a new
// process), or until the deadline; a pidfd lets the clock interrupt the wait without polling.
// Returns false when the deadline passed first.
bool wait_until(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            if (info.si_pid == pid) return true;
        } else if (errno != EINTR) {
            throw std::runtime_error("waitid failed");
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
        } else {
            ::usleep(2000);
        }
    }
}

} // namespace

std::string child_result::how() const {
    if (timed_out) return "timed out";
    if (exited) return "exit " + std::to_string(status);
    return "killed by signal " + std::to_string(signal);
}

child_result run_child(const child_request &req) {
    std::vector<char *> argv = pointers(req.argv);
    std::vector<char *> envp = pointers(req.env);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the parent has threads.
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(req.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(req.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(req.cwd.c_str()) != 0)
            ::_exit(126);
        // Nothing another worker thread has open reaches the program.
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Both sides set the group, so a kill of the group cannot race the child's own call.
    ::setpgid(pid, pid);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(req.timeout_seconds);
    child_result r;
    r.timed_out = !wait_until(pid, pidfd, deadline);
    // Whatever the program left running in its group (a script's child) goes with it.
    ::kill(-pid, SIGKILL);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
    if (WIFEXITED(st)) {
        r.exited = !r.timed_out;
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    r.out = zumtest::read_file(req.out_file);
    r.err = zumtest::read_file(req.err_file);
    return r;
}

} // namespace crash
