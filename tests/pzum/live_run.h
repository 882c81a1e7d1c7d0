// pzum started in the background, for tests that act on it while it runs (a signal) or
// that look at what still holds its output after it ended.
#ifndef ZUM_TESTS_PZUM_LIVE_RUN_H
#define ZUM_TESTS_PZUM_LIVE_RUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pzum/pzum_fixture.h"

namespace zumtest {

// Whether pid is a process that still runs (a zombie does not).
inline bool running(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// The process group of pid, or 0.
inline pid_t group_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    long ppid = 0, pgrp = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 3, "%ld %ld", &ppid, &pgrp) != 2)
        return 0;
    return static_cast<pid_t>(pgrp);
}

// The number in file once a process has written it; 0 when none came within a long while.
inline pid_t await_pid_file(const std::string &file) {
    for (int i = 0; i < 1200; ++i) {
        const std::string text = read_file(file);
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::atol(text.c_str()));
        ::usleep(100 * 1000);
    }
    return 0;
}

class live_pzum {
  public:
    live_pzum(const pzum_box &box, const std::vector<std::string> &args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_s = {PZUM_EXE};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + box.root(),
                                        "ZUM_SYSROOT=" + box.root()};
        for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        std::vector<char *> argv, envp;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            if (::chdir(box.root().c_str()) != 0) ::_exit(125);
            ::execve(PZUM_EXE, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~live_pzum() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    live_pzum(const live_pzum &) = delete;
    live_pzum &operator=(const live_pzum &) = delete;

    pid_t pid() const { return pid_; }

    // Collects the output until pzum has ended (killing it after a long while), then what
    // is left to read at once. The exit status, or -1 when it did not exit normally.
    int finish() {
        const std::time_t deadline = std::time(nullptr) + 240;
        int st = 0;
        for (;;) {
            if (::waitpid(pid_, &st, WNOHANG) == pid_) break;
            if (std::time(nullptr) > deadline) {
                ADD_FAILURE() << "pzum did not finish";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &st, 0);
                break;
            }
            pollfd p{out_, POLLIN, 0};
            if (!at_end_ && ::poll(&p, 1, 100) > 0) read_some();
        }
        reaped_ = true;
        ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
        while (!at_end_ && read_some()) {
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    const std::string &output() const { return text_; }
    // Whether every writer of pzum's output had closed it once pzum ended.
    bool output_closed() const { return at_end_; }

  private:
    // false when nothing more can be read now.
    bool read_some() {
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n > 0) {
            text_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) at_end_ = true;
        return n < 0 && errno == EINTR;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    bool at_end_ = false;
    std::string text_;
};

} // namespace zumtest

#endif
