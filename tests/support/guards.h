// Process state that a test changes and must put back whatever happens: the working
// directory, the file mode creation mask and the time zone.
#ifndef ZUM_TESTS_SUPPORT_GUARDS_H
#define ZUM_TESTS_SUPPORT_GUARDS_H

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace zumtest {

// Returns to the working directory of its construction, even when an assertion bails out.
class cwd_guard {
  public:
    cwd_guard() : saved_(std::filesystem::current_path()) {}
    // Changes to dir after saving where the test was.
    explicit cwd_guard(const std::filesystem::path &dir) : cwd_guard() {
        std::filesystem::current_path(dir);
    }
    ~cwd_guard() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    cwd_guard(const cwd_guard &) = delete;
    cwd_guard &operator=(const cwd_guard &) = delete;

    const std::filesystem::path &saved() const { return saved_; }

  private:
    std::filesystem::path saved_;
};

// Sets the umask and puts the old one back.
class umask_guard {
  public:
    explicit umask_guard(mode_t m) : old_(::umask(m)) {}
    ~umask_guard() { ::umask(old_); }
    umask_guard(const umask_guard &) = delete;
    umask_guard &operator=(const umask_guard &) = delete;

  private:
    mode_t old_;
};

// Sets TZ and puts the old value (or its absence) back.
class tz_guard {
  public:
    explicit tz_guard(const char *tz) {
        if (const char *old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~tz_guard() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    tz_guard(const tz_guard &) = delete;
    tz_guard &operator=(const tz_guard &) = delete;

  private:
    std::optional<std::string> old_;
};

} // namespace zumtest

#endif
