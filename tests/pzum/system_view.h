// The sandbox as the system itself, for a root pzum that ignores ZUM_SYSROOT (pkexec, sudo):
// in a mount namespace of one forked child, /etc, /var/lib and /usr/lib become copy-on-write
// views (their changes land in a scratch directory) with the sandbox's zum.conf, inventory
// and backend directory bound in. Nothing of the host changes.
#ifndef ZUM_TESTS_PZUM_SYSTEM_VIEW_H
#define ZUM_TESTS_PZUM_SYSTEM_VIEW_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pzum/pzum_fixture.h"

namespace zumtest {

class system_view {
  public:
    explicit system_view(const pzum_box &box) : box_(box), scratch_(box.tmp().file("view")) {
        for (const char *part : {"etc", "varlib", "usrlib"})
            for (const char *d : {"upper", "work"})
                fs::create_directories(scratch_ + "/" + part + "/" + d);
    }

    // In the child, as root: false when this machine cannot give it a view.
    bool enter() const {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return place("/etc", "etc", "/etc/zum.conf", box_.conf(), false) &&
               place("/var/lib", "varlib", "/var/lib/zum", box_.inventory(), true) &&
               place("/usr/lib", "usrlib", "/usr/lib/zum", box_.real("/usr/lib/zum"), true);
    }

    // Whether enter works here (tried in a child).
    bool available() const {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) ::_exit(enter() ? 0 : 1);
        int st = 0;
        return ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    // opts running their child in the view.
    run_opts in_view(run_opts o = {}) const {
        o.prepare = [this] { return enter(); };
        return o;
    }

  private:
    bool place(const char *dir, const char *part, const std::string &target,
               const std::string &source, bool is_dir) const {
        const std::string base = scratch_ + "/" + part;
        const std::string opts = std::string("lowerdir=") + dir + ",upperdir=" + base +
                                 "/upper,workdir=" + base + "/work";
        if (::mount("overlay", dir, "overlay", 0, opts.c_str()) != 0) return false;
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (is_dir ? ::mkdir(target.c_str(), 0755) != 0
                       : ::close(::open(target.c_str(), O_WRONLY | O_CREAT, 0644)) != 0)
                return false;
        }
        return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }

    const pzum_box &box_;
    std::string scratch_;
};

} // namespace zumtest

#endif
