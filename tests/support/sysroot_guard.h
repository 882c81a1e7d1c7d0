// Puts the process's system root back when a test that changed it ends.
#ifndef ZUM_TESTS_SUPPORT_SYSROOT_GUARD_H
#define ZUM_TESTS_SUPPORT_SYSROOT_GUARD_H

#include <string>

#include "engine/paths.h"

namespace zumtest {

class sysroot_guard {
  public:
    sysroot_guard() : saved_(zum_sysroot()) {}
    // Sets root after saving the one in force.
    explicit sysroot_guard(const std::string &root) : sysroot_guard() {
        zum_set_sysroot(root.c_str());
    }
    ~sysroot_guard() { zum_set_sysroot(saved_.c_str()); }
    sysroot_guard(const sysroot_guard &) = delete;
    sysroot_guard &operator=(const sysroot_guard &) = delete;

  private:
    std::string saved_;
};

} // namespace zumtest

#endif
