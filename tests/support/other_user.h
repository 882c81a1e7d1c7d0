// A second, unprivileged user for the tests that run as root: a child process that has
// dropped to nobody and does what a hostile local user would, once or over and over while
// the test goes on.
#ifndef ZUM_TESTS_SUPPORT_OTHER_USER_H
#define ZUM_TESTS_SUPPORT_OTHER_USER_H

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>

#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zumtest {

// The user the hostile processes run as.
inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// Whether this process may become another user (the tests that need one skip otherwise).
inline bool can_be_other_user() {
    return ::geteuid() == 0;
}

namespace detail {
// In the child: nobody, with nobody's group alone.
inline void become_other_user() {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
        ::_exit(120);
}
} // namespace detail

// Runs body once as the other user; its return value is the exit status (120 when the
// user could not be taken on).
inline int as_other_user(const std::function<int()> &body) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        detail::become_other_user();
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs round again and again as the other user, from the constructor until stop() (or at
// most max_rounds times), beside the test.
class other_user_loop {
  public:
    other_user_loop(std::function<void()> round, long max_rounds) {
        void *shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
        stop_ = new (shared) std::atomic<int>(0);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            detail::become_other_user();
            for (long i = 0; i < max_rounds && stop_->load() == 0; ++i) round();
            ::_exit(0);
        }
    }
    ~other_user_loop() {
        stop();
        ::munmap(stop_, sizeof(std::atomic<int>));
    }
    other_user_loop(const other_user_loop &) = delete;
    other_user_loop &operator=(const other_user_loop &) = delete;

    // Ends the loop and waits for the child; its exit status.
    int stop() {
        if (pid_ <= 0) return status_;
        stop_->store(1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    std::atomic<int> *stop_ = nullptr;
    pid_t pid_ = -1;
    int status_ = 0;
};

} // namespace zumtest

#endif
