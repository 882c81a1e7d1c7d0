// Real pzum processes that run beside the test instead of one after another: each is forked,
// optionally held at a start gate until the test opens it, and waited for with a deadline.
// Their output goes to files, so twenty of them need no reading loop.
#ifndef ZUM_TESTS_CONCURRENCY_PZUM_CHILD_H
#define ZUM_TESTS_CONCURRENCY_PZUM_CHILD_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pzum/pzum_fixture.h"

namespace zumtest {

using steady = std::chrono::steady_clock;

// A pipe whose write end only the test keeps: a child that reads it blocks until the test
// closes that end, so children forked one by one all start at the same moment.
class start_gate {
  public:
    start_gate() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~start_gate() {
        open();
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    start_gate(const start_gate &) = delete;
    start_gate &operator=(const start_gate &) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    // Lets every waiting child go.
    void open() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

// The environment pzum_box::run gives its child: the sandbox as system root, the C locale,
// and the sanitizers' settings of the test run.
inline std::vector<std::string> pzum_environment(const pzum_box &box) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + box.root(),
                                    "ZUM_SYSROOT=" + box.root()};
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    return env;
}

class pzum_child {
  public:
    // Starts pzum with args in the sandbox's root; its output goes to output_base.out and
    // output_base.err. With a gate, the child waits there before it runs pzum.
    pzum_child(const pzum_box &box, std::vector<std::string> args, const std::string &output_base,
               const start_gate *gate = nullptr)
        : args_(std::move(args)), out_path_(output_base + ".out"), err_path_(output_base + ".err") {
        std::vector<std::string> argv_s = {PZUM_EXE};
        argv_s.insert(argv_s.end(), args_.begin(), args_.end());
        const std::vector<std::string> env_s = pzum_environment(box);
        std::vector<char *> argv, envp;
        for (const auto &a : argv_s) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto &e : env_s) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);

        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        auto close_all = [&] {
            for (int fd : {in, out, err})
                if (fd >= 0) ::close(fd);
        };
        if (in < 0 || out < 0 || err < 0) {
            close_all();
            throw std::runtime_error("cannot open the child's files");
        }
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (::chdir(box.root().c_str()) != 0) ::_exit(125);
            if (gate) {
                // Our copy of the write end would keep the gate shut for ever.
                ::close(gate->write_end());
                char c;
                while (::read(gate->read_end(), &c, 1) < 0 && errno == EINTR) {
                }
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        close_all();
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    ~pzum_child() {
        if (running()) kill();
    }
    pzum_child(const pzum_child &) = delete;
    pzum_child &operator=(const pzum_child &) = delete;

    const std::vector<std::string> &args() const { return args_; }
    pid_t pid() const { return pid_; }
    bool running() const { return !reaped_; }
    // Exit status, or -1 when it did not exit on its own.
    int status() const { return status_; }

    // Collects the child if it has ended; true once it has.
    bool poll() {
        if (reaped_ || pid_ <= 0) return true;
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) finish(st);
        return reaped_;
    }
    // Kills the child with SIGKILL and collects it.
    void kill() {
        // Never kill(-1): that would reach every process we may signal.
        if (reaped_ || pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        finish(st);
    }

    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    std::string account() const {
        std::string cmd = "pzum";
        for (const auto &a : args_) cmd += " " + a;
        return cmd + ": exit " + std::to_string(status_) + "\n--- stdout\n" + out() +
               "--- stderr\n" + err();
    }

  private:
    void finish(int st) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // A sanitizer's report in a sanitized build must not pass for an expected failure.
        const std::string text = err();
        for (const char *report :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
            if (text.find(report) != std::string::npos) ADD_FAILURE() << account();
    }

    std::vector<std::string> args_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Decides, when a child has ended, whether it runs again: a new child in its place, or none.
using run_again = std::function<std::unique_ptr<pzum_child>(const pzum_child &)>;

// Waits until every child has ended (and again said no more) or the deadline has passed;
// the ones still running then are killed. Returns how many had to be killed.
inline int wait_all(std::vector<std::unique_ptr<pzum_child>> &children,
                    std::chrono::seconds deadline, const run_again &again = {}) {
    const auto until = steady::now() + deadline;
    std::vector<bool> final(children.size(), false);
    for (;;) {
        bool all = true;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (final[i] || !children[i]->poll()) {
                all = all && final[i];
                continue;
            }
            std::unique_ptr<pzum_child> next = again ? again(*children[i]) : nullptr;
            if (next) {
                children[i] = std::move(next);
                all = false;
            } else {
                final[i] = true;
            }
        }
        if (all) return 0;
        if (steady::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int killed = 0;
    for (auto &c : children)
        if (c->running()) {
            c->kill();
            ++killed;
        }
    return killed;
}

} // namespace zumtest

#endif
