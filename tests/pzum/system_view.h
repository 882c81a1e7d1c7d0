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
#include <vector>

#include "pzum/pzum_fixture.h"

namespace zumtest {

class system_view {
  public:
    explicit system_view(const pzum_box &box) : box_(box), scratch_(box.tmp().file("view")) {
        for (const char *part : {"etc", "varlib", "usrlib", "actions"})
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

    // opts whose child runs in the view with a system bus and polkit of its own: the child
    // becomes the first process of a new pid namespace, so the bus and polkitd (started by
    // the bus when pkexec asks) end with it. polkit's actions are the system's and
    // action_file; its one rule says yes to user for the action named action.
    run_opts with_polkit(run_opts o, const std::string &action_file, const std::string &action,
                         const std::string &user) const {
        o.prepare = [this, action_file, action, user] {
            if (::unshare(CLONE_NEWPID) != 0 || !enter()) return false;
            if (!place("/usr/share/polkit-1/actions", "actions", "", "", true)) return false;
            const pid_t init = ::fork();
            if (init < 0) return false;
            if (init > 0) ::_exit(wait_for(init));
            if (::mount("proc", "/proc", "proc", 0, nullptr) != 0 ||
                ::mount("tmpfs", "/run/dbus", "tmpfs", 0, nullptr) != 0)
                ::_exit(124);
            fs::create_directories("/etc/polkit-1/rules.d");
            sandbox::write("/etc/polkit-1/rules.d/00-zumtest.rules",
                           "polkit.addRule(function(action, subject) {\n"
                           "    if (action.id == \"" +
                               action + "\" && subject.user == \"" + user +
                               "\") return polkit.Result.YES;\n});\n");
            fs::copy_file(action_file, "/usr/share/polkit-1/actions/zumtest.policy",
                          fs::copy_options::overwrite_existing);
            if (run_quietly({"/usr/bin/dbus-daemon", "--system", "--fork"}) != 0) ::_exit(124);
            // pkexec refuses a parent that is the first process: pzum is a grandchild of it.
            const pid_t middle = ::fork();
            if (middle == 0) {
                const pid_t child = ::fork();
                if (child == 0) return true;
                ::_exit(child < 0 ? 124 : wait_for(child));
            }
            ::_exit(middle < 0 ? 124 : wait_for(middle));
        };
        return o;
    }

  private:
    static int wait_for(pid_t pid) {
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid) return 124;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 125;
    }

    static int run_quietly(std::vector<const char *> argv) {
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], const_cast<char **>(argv.data()));
            ::_exit(127);
        }
        return wait_for(pid);
    }

    // An overlay over dir whose changes land in scratch/part; with a target, source is
    // bound there (made first as a directory or an empty file).
    bool place(const char *dir, const char *part, const std::string &target,
               const std::string &source, bool is_dir) const {
        const std::string base = scratch_ + "/" + part;
        const std::string opts = std::string("lowerdir=") + dir + ",upperdir=" + base +
                                 "/upper,workdir=" + base + "/work";
        if (::mount("overlay", dir, "overlay", 0, opts.c_str()) != 0) return false;
        if (target.empty()) return true;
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
