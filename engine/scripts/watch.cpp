// The watch over a running script. Its output comes through pipes rather than our own
// descriptors, so a daemon it leaves behind cannot keep our output open: the relay ends
// when the script's process does, not when the last writer closes. Its process group lets
// a time limit or a stop request reach everything it started.
#include "engine/scripts/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "foundation/io.h"
#include "foundation/log.h"

namespace zu::scripts {

namespace {

using clock = std::chrono::steady_clock;

// How long a stopped script may take to end after the signal is passed on.
constexpr std::chrono::seconds kStopGrace{10};
// Without a pidfd, how often the child is looked at.
constexpr std::chrono::milliseconds kPollStep{50};

// One pipe end passed on to one of our descriptors.
struct relay {
    zu::unique_fd from;
    int to;

    // Passes on what can be read now; false once the pipe is at its end or broken.
    bool pass(bool nonblocking_drain) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(from.get(), buf, sizeof buf);
            if (n > 0) {
                // Our own output gone (a reader that left) must not stop the watch.
                zu::write_all(to, buf, static_cast<std::size_t>(n));
                if (!nonblocking_drain) return true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            from.reset();
            return false;
        }
    }
};

// A descriptor that becomes readable when pid ends; invalid where the kernel has none.
zu::unique_fd open_pidfd(pid_t pid) {
    return zu::unique_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

std::string pid_list(const std::vector<pid_t> &pids) {
    std::string out;
    for (pid_t p : pids) {
        if (!out.empty()) out += ' ';
        out += std::to_string(p);
    }
    return out;
}

} // namespace

int watch(pid_t pid, zu::unique_fd out, zu::unique_fd err, const run_control &control,
          const sigset_t &wait_mask, volatile sig_atomic_t &stop) {
    const char *label = control.label.c_str();
    relay relays[2] = {{std::move(out), STDOUT_FILENO}, {std::move(err), STDERR_FILENO}};
    zu::unique_fd pidfd = open_pidfd(pid);
    std::optional<clock::time_point> limit;
    if (control.timeout > 0) limit = clock::now() + std::chrono::seconds(control.timeout);
    std::optional<clock::time_point> kill_at;
    bool timed_out = false, forwarded = false, killed = false;
    int status = -1;

    for (;;) {
        if (stop && !forwarded) {
            forwarded = true;
            zlog(LOG_LVL_WARNING, "Received signal %d: passing it on to %s and waiting for it",
                 static_cast<int>(stop), label);
            ::killpg(pid, stop);
            kill_at = clock::now() + kStopGrace;
        }
        const clock::time_point now = clock::now();
        if (limit && !timed_out && now >= *limit) {
            timed_out = true;
            zlog(LOG_LVL_ERROR,
                 "%s did not finish within %ld seconds (script_timeout); stopped it and "
                 "every process it started",
                 label, control.timeout);
            ::killpg(pid, SIGKILL);
        }
        if (kill_at && !killed && now >= *kill_at) {
            killed = true;
            zlog(LOG_LVL_ERROR, "%s did not end within %lld seconds of the signal; killed it",
                 label, static_cast<long long>(kStopGrace.count()));
            ::killpg(pid, SIGKILL);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = -1;
            break;
        }

        std::optional<clock::time_point> wake;
        auto sooner = [&](clock::time_point t) {
            if (!wake || t < *wake) wake = t;
        };
        if (limit && !timed_out) sooner(*limit);
        if (kill_at && !killed) sooner(*kill_at);
        if (!pidfd) sooner(now + kPollStep);
        timespec ts{}, *tsp = nullptr;
        if (wake) {
            const auto left = std::max(clock::duration::zero(), *wake - clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            tsp = &ts;
        }
        pollfd fds[3];
        nfds_t n = 0;
        int which[3];
        for (int i = 0; i < 2; ++i)
            if (relays[i].from) {
                fds[n] = {relays[i].from.get(), POLLIN, 0};
                which[n++] = i;
            }
        if (pidfd) {
            fds[n] = {pidfd.get(), POLLIN, 0};
            which[n++] = -1;
        }
        if (::ppoll(fds, n, tsp, &wait_mask) <= 0) continue;
        for (nfds_t i = 0; i < n; ++i)
            if (which[i] >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                relays[which[i]].pass(false);
    }

    // What the script wrote before it ended; a writer still holding a pipe is a process it
    // left behind.
    bool held = false;
    for (relay &r : relays) {
        if (!r.from) continue;
        ::fcntl(r.from.get(), F_SETFL, ::fcntl(r.from.get(), F_GETFL) | O_NONBLOCK);
        if (r.pass(true)) held = true;
    }
    const std::vector<pid_t> left = group_members(pid);
    if (!left.empty())
        zlog(LOG_LVL_WARNING,
             "%s has ended, but processes it started are still running: %s; they are left "
             "running, their output is no longer shown",
             label, pid_list(left).c_str());
    else if (held)
        zlog(LOG_LVL_WARNING,
             "%s has ended, but a process it started still holds its output; it is left "
             "running, its output is no longer shown",
             label);
    if (timed_out || forwarded) return -1;
    return status;
}

} // namespace zu::scripts
