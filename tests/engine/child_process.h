// Forked helper processes for the lock tests, and a pipe pair to step them.
#ifndef ZUM_TESTS_ENGINE_CHILD_PROCESS_H
#define ZUM_TESTS_ENGINE_CHILD_PROCESS_H

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace zumtest {

// Two pipes between a parent and one child; one byte is one step.
class channel {
  public:
    channel() {
        if (::pipe(down_) != 0 || ::pipe(up_) != 0) throw std::runtime_error("pipe failed");
    }
    ~channel() {
        for (int fd : {down_[0], down_[1], up_[0], up_[1]})
            if (fd >= 0) ::close(fd);
    }
    channel(const channel &) = delete;
    channel &operator=(const channel &) = delete;

    // Each side keeps only its own ends, so a side that ends is seen as end of input.
    void be_child() { close_ends(down_[1], up_[0]); }
    void be_parent() { close_ends(down_[0], up_[1]); }

    void to_child(char c) { put(down_[1], c); }
    void to_parent(char c) { put(up_[1], c); }
    void to_parent(int n) { put_raw(up_[1], &n, sizeof n); }
    // '\0' when the other side has gone.
    char from_parent() { return get(down_[0]); }
    char from_child() { return get(up_[0]); }
    int int_from_child() {
        int n = -1;
        return ::read(up_[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n) ? n : -1;
    }

  private:
    static void close_ends(int &a, int &b) {
        ::close(a);
        ::close(b);
        a = b = -1;
    }
    static void put(int fd, char c) { put_raw(fd, &c, 1); }
    static void put_raw(int fd, const void *p, std::size_t n) {
        if (::write(fd, p, n) != static_cast<ssize_t>(n)) std::perror("channel write");
    }
    static char get(int fd) {
        char c = '\0';
        return ::read(fd, &c, 1) == 1 ? c : '\0';
    }
    int down_[2];
    int up_[2];
};

// A forked process running fn; fn's result is its exit status. The child never returns into
// the test framework and is killed by a watchdog if it gets stuck.
class child_process {
  public:
    template <typename Fn> explicit child_process(Fn fn) {
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::alarm(60);
            int rc = 100;
            try {
                rc = fn();
            } catch (...) {
            }
            std::fflush(nullptr);
            ::_exit(rc);
        }
    }
    ~child_process() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // Exit status, or -1 when the child did not exit normally.
    int wait() {
        int st = 0;
        if (::waitpid(pid_, &st, 0) != pid_) return -1;
        done_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

} // namespace zumtest

#endif
