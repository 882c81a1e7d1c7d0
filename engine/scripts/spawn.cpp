// Every command the engine runs (package scripts, the library cache refresh) goes through the
// system shell like system() would, but in a process set up from scratch: an environment of
// the few variables the engine means to give, umask 022, and no descriptor but the standard
// three. Whoever started the engine, and whatever it holds open, does not reach a script.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/handle/dir_cache.h"
#include "engine/scripts.h"
#include "engine/scripts/watch.h"
#include "engine/scripts_internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

extern char **environ;

namespace zu::scripts {

namespace {

// Longest locale value passed on: names like de_DE.UTF-8@euro are far shorter.
constexpr std::size_t kMaxLocale = 64;

bool is_locale_name(std::string_view name) {
    if (name == "LANG") return true;
    if (!name.starts_with("LC_") || name.size() == 3) return false;
    for (char c : name.substr(3))
        if (!(c >= 'A' && c <= 'Z') && c != '_') return false;
    return true;
}

volatile sig_atomic_t g_stop = 0;

void note_stop(int sig) {
    if (!g_stop) g_stop = sig;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the parent changes for the life of a run (signals, umask), restored on every path.
class parent_state {
  public:
    parent_state() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGQUIT, &ignore, &quit_);
        // A stop request is noted and passed on to the script, so that the engine outlives
        // it to roll back; the signals stay blocked but while the parent waits.
        struct sigaction note {};
        note.sa_handler = note_stop;
        sigemptyset(&note.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            ::sigaction(kStopSignals[i], &note, &stop_[i]);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        for (int sig : kStopSignals) sigaddset(&block, sig);
        // A SIGCHLD handler of the caller must not reap the child before we do.
        ::sigprocmask(SIG_BLOCK, &block, &mask_);
        wait_mask_ = mask_;
        sigaddset(&wait_mask_, SIGCHLD);
        for (int sig : kStopSignals) sigdelset(&wait_mask_, sig);
        // posix_spawn cannot set the child's umask; the engine runs on one thread, so the
        // parent's is set for the moment of the spawn instead.
        mode_ = ::umask(022);
    }
    ~parent_state() {
        ::umask(mode_);
        ::sigaction(SIGQUIT, &quit_, nullptr);
        // A stop signal still pending is noted by our handler before the caller's returns.
        ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            ::sigaction(kStopSignals[i], &stop_[i], nullptr);
    }
    parent_state(const parent_state &) = delete;
    parent_state &operator=(const parent_state &) = delete;

    // The mask to wait under: the stop signals open, SIGCHLD blocked.
    const sigset_t &wait_mask() const { return wait_mask_; }

  private:
    struct sigaction quit_ {};
    struct sigaction stop_[std::size(kStopSignals)]{};
    sigset_t mask_{};
    sigset_t wait_mask_{};
    mode_t mode_ = 022;
};

// posix_spawn's attribute and file action objects, released on every path.
struct spawn_setup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool made = false;
    bool ok = false;

    spawn_setup(int out, int err) {
        if (posix_spawnattr_init(&attr) != 0) return;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attr);
            return;
        }
        made = true;
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        // The child starts with every signal at its default and none blocked, whatever the
        // caller ignored or blocked.
        ok = posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
             posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             // Its own process group, so that it and all it starts can be stopped at once.
             posix_spawnattr_setpgroup(&attr, 0) == 0 &&
             posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETPGROUP) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO) == 0 &&
             // Descriptors of the engine, of its caller or of a library that did not ask for
             // close-on-exec end here.
             posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    }
    ~spawn_setup() {
        if (!made) return;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    spawn_setup(const spawn_setup &) = delete;
    spawn_setup &operator=(const spawn_setup &) = delete;
};

} // namespace

bool sane_locale(std::string_view value) {
    if (value.empty() || value.size() > kMaxLocale) return false;
    for (char c : value) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '@' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> child_environment(char *const *package_env) {
    std::vector<std::string> env;
    for (char *const *p = package_env; p && *p; ++p) env.emplace_back(*p);
    for (char **e = environ; e && *e; ++e) {
        const std::string_view entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (is_locale_name(entry.substr(0, eq)) && sane_locale(entry.substr(eq + 1)))
            env.emplace_back(entry);
    }
    return env;
}

int stop_signal() {
    return g_stop;
}

int shell(const std::string &cmd, char *const *package_env, const run_control &control) {
    return zu::c_boundary(-1, [&] {
        if (g_stop) {
            zlog(LOG_LVL_WARNING, "Not starting %s: the engine is stopping on signal %d",
                 control.label.c_str(), static_cast<int>(g_stop));
            return -1;
        }
        std::vector<std::string> env = child_environment(package_env);
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string sh = "/bin/sh", dash_c = "-c", command = cmd;
        char *argv[] = {sh.data(), dash_c.data(), command.data(), nullptr};

        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return -1;
        zu::unique_fd out_r(out[0]), out_w(out[1]);
        if (::pipe2(err, O_CLOEXEC) != 0) return -1;
        zu::unique_fd err_r(err[0]), err_w(err[1]);
        spawn_setup setup(out_w.get(), err_w.get());
        if (!setup.ok) return -1;
        pid_t pid = -1;
        parent_state guard;
        // The program may change the system tree: what the request holds of it is let go.
        zu::fops::forget_all_dirs();
        if (posix_spawn(&pid, sh.c_str(), &setup.actions, &setup.attr, argv, envp.data()) != 0)
            return -1;
        // Only the child may hold the write ends: the relay ends when the child does.
        out_w.reset();
        err_w.reset();
        write_group_record(control.record, pid, control.label);
        const int status =
            watch(pid, std::move(out_r), std::move(err_r), control, guard.wait_mask(), g_stop);
        clear_group_record(control.record);
        return status;
    });
}

} // namespace zu::scripts

extern "C" int zum_scripts_interrupted(void) {
    return zu::scripts::stop_signal();
}
