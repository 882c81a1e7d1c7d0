// A file-size limit for one test: writes past it fail with EFBIG, as on a full disk.
#ifndef ZUM_TESTS_SUPPORT_FSIZE_LIMIT_H
#define ZUM_TESTS_SUPPORT_FSIZE_LIMIT_H

#include <sys/resource.h>

#include <csignal>

namespace zumtest {

// Writes past limit bytes fail as on a full disk instead of raising SIGXFSZ, for the life of
// the object.
class fsize_limit {
  public:
    explicit fsize_limit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~fsize_limit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    fsize_limit(const fsize_limit &) = delete;
    fsize_limit &operator=(const fsize_limit &) = delete;

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

} // namespace zumtest

#endif
