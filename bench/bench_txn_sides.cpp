// The sides of the transaction benchmarks, each run into a fresh system root and checked
// afterwards: the engine in-process (one session per user command: open, lock, plan, carry
// out, close) and dpkg on the .deb files, each durable or with its flushes turned off,
// pacman on its own packages of the same trees, and bsdtar unpacking the bare payloads (rm
// -rf for the removal) as the physical floor.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_txn.h"
#include "bench_util.h"
#include "engine/install.h"
#include "engine/paths.h"
#include "engine/plan.h"
#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "engine/update.h"
#include "engine/zum.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace zumbench::txn {

namespace {

// CPU time of this process and of its waited-for children, in milliseconds.
double cpu_ms() {
    double ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage ru{};
        ::getrusage(who, &ru);
        ms += (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// write_bytes and cancelled_write_bytes of /proc/self/io (which include waited-for
// children); -1 where the kernel does not count them.
void io_bytes(double &written, double &cancelled) {
    written = cancelled = -1;
    std::FILE *f = std::fopen("/proc/self/io", "re");
    if (!f) return;
    char key[64];
    unsigned long long v = 0;
    while (std::fscanf(f, "%63[^:]: %llu\n", key, &v) == 2) {
        if (std::string(key) == "write_bytes") written = static_cast<double>(v);
        if (std::string(key) == "cancelled_write_bytes") cancelled = static_cast<double>(v);
    }
    std::fclose(f);
}

// Runs fn after writing back the dirty pages of the previous step, so that each step starts
// from the same state on every side; its wall and CPU time go into t.
template <class F> bool timed(step_time &t, F &&fn) {
    ::sync();
    double written = 0, cancelled = 0;
    io_bytes(written, cancelled);
    const double cpu = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = fn();
    t.wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.cpu = cpu_ms() - cpu;
    double written_after = 0, cancelled_after = 0;
    io_bytes(written_after, cancelled_after);
    if (written >= 0 && written_after >= 0) t.dirtied = written_after - written;
    if (cancelled >= 0 && cancelled_after >= 0) t.dropped = cancelled_after - cancelled;
    return ok;
}

// Adds the wall time of fn to ms and returns what fn returned.
template <class F> auto add_time(double &ms, F &&fn) {
    const auto start = std::chrono::steady_clock::now();
    auto result = fn();
    ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

bool has_files(const scenario &s, const fs::path &root, int version) {
    return count_files(root) == s.files &&
           read_text(root / s.probe.substr(1)) == s.builds[version].probe_text;
}

// Occurrences of needle in the text of path.
int occurrences(const fs::path &path, const std::string &needle) {
    const std::string text = read_text(path);
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One user command on the engine: the handle on the root's inventory, locked, and the
// process-wide handle set as a front-end sets it.
class session {
  public:
    explicit session(const fs::path &root) {
        h_ = zum_open((root / "var/lib/zum").c_str(), (root / "etc/zum.conf").c_str());
        if (h_ && zum_lock(h_) != 0) {
            zum_close(h_);
            h_ = nullptr;
        }
        zum = h_;
    }
    ~session() {
        zum = nullptr;
        if (h_) zum_close(h_);
    }
    session(const session &) = delete;
    session &operator=(const session &) = delete;
    zum_handle *get() const { return h_; }

  private:
    zum_handle *h_ = nullptr;
};

// The engine writes its own diagnostics to standard error; they go to a file beside the
// roots so that the table stays readable.
class stderr_to_file {
  public:
    explicit stderr_to_file(const fs::path &file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~stderr_to_file() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    stderr_to_file(const stderr_to_file &) = delete;
    stderr_to_file &operator=(const stderr_to_file &) = delete;

  private:
    int saved_ = -1;
};

bool zum_registered(const scenario &s, const fs::path &root, const std::string &version) {
    for (const auto &name : s.names)
        if (occurrences(root / "var/lib/zum/installed" / name / "desc.txt",
                        "ezukVersion: " + version + "\n") != 1)
            return false;
    return true;
}

bool zum_unregistered(const scenario &s, const fs::path &root) {
    for (const auto &name : s.names)
        if (fs::exists(root / "var/lib/zum/installed" / name)) return false;
    return true;
}

bool zum_install(const scenario &s, const fs::path &root, double &plan) {
    session z(root);
    if (!z.get()) return false;
    std::string repo = s.builds[0].repo.string();
    char *dirs[] = {repo.data(), nullptr};
    zut *item = nullptr;
    if (!add_time(plan, [&] {
            return zum_pre_install(z.get(), nullptr, s.builds[0].zuks[0].c_str(), nullptr, nullptr,
                                   dirs, &item);
        }))
        return false;
    const int rc = zum_exe_install(z.get(), item, nullptr, 0);
    zut_free(item);
    return rc == 0;
}

// Every package updated from its new package file, dependencies before the meta package,
// in one command, as an upgrade of everything does it.
bool zum_update(const scenario &s, const fs::path &root, double &plan) {
    session z(root);
    if (!z.get()) return false;
    std::string repo = s.builds[1].repo.string();
    char *dirs[] = {repo.data(), nullptr};
    for (std::size_t i = s.names.size(); i-- > 0;) {
        zut *item = nullptr;
        if (!add_time(plan, [&] {
                return zum_pre_update(z.get(), nullptr, s.builds[1].zuks[i].c_str(), nullptr,
                                      nullptr, dirs, &item);
            }))
            return false;
        const int rc = zum_exe_update(z.get(), item, nullptr, 0);
        zut_free(item);
        if (rc != 0) return false;
    }
    return true;
}

// The main package removed, taking along everything installed only for it.
bool zum_remove(const scenario &s, const fs::path &root, double &plan) {
    session z(root);
    if (!z.get()) return false;
    zut *item = nullptr;
    if (!add_time(plan, [&] { return zum_pre_delete(z.get(), s.main.c_str(), 0, &item); }))
        return false;
    const bool all = static_cast<std::size_t>(item->ndeps) + 1 == s.names.size();
    const int rc = zum_exe_delete(z.get(), item);
    zut_free(item);
    return all && rc == 0;
}

std::vector<std::string> dpkg_cmd(const fs::path &root, bool unsafe_io) {
    std::vector<std::string> argv = {"dpkg", "--root=" + root.string(), "--force-not-root",
                                     "--log=" + (root / "var/log/dpkg.log").string()};
    // Debian's container images set force-unsafe-io in /etc/dpkg/dpkg.cfg.d; the durable
    // side must say so explicitly.
    argv.push_back(unsafe_io ? "--force-unsafe-io" : "--no-force-unsafe-io");
    return argv;
}

bool dpkg_step(const fs::path &root, bool unsafe_io, const char *action,
               const std::vector<std::string> &args) {
    std::vector<std::string> argv = dpkg_cmd(root, unsafe_io);
    argv.push_back(action);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_quiet(argv);
}

std::vector<std::string> strings(const std::vector<fs::path> &paths) {
    return {paths.begin(), paths.end()};
}

bool pacman_step(const fs::path &root, const char *action, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"pacman",
                                     "--root",
                                     root.string(),
                                     "--dbpath",
                                     (root / "var/lib/pacman").string(),
                                     "--config",
                                     (root.parent_path() / "pacman.conf").string(),
                                     "--logfile",
                                     (root / "var/log/pacman.log").string(),
                                     "--noconfirm",
                                     "--noprogressbar",
                                     action};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_quiet(argv);
}

// Packages pacman has registered in the given version.
int pacman_registered(const fs::path &root, const scenario &s, const std::string &version) {
    int n = 0;
    for (const auto &name : s.names)
        if (fs::exists(root / "var/lib/pacman/local" / (name + "-" + version + "-1") / "desc")) ++n;
    return n;
}

bool untar_all(const std::vector<fs::path> &tgzs, const fs::path &root) {
    for (const auto &tgz : tgzs)
        if (!run_quiet({"bsdtar", "-xzf", tgz.string(), "-C", root.string()})) return false;
    return true;
}

} // namespace

void engine_begin(const fs::path &dir) {
    stderr_to_file quiet(dir / "zum-stderr.log");
    // Errors and warnings only, everywhere, as the front-end's start-up sets it (a mask of 0
    // would mean the default, which adds INFO).
    const int mask = LOG_LVL_ERROR | LOG_LVL_WARNING;
    llog = log_init((dir / "zum.log").c_str(), mask, mask, mask, "zum-bench");
    zumui = zumui_init(nullptr, 0);
    vote_mode = 3;
}

void engine_end() {
    if (zumui) zumui_free(zumui);
    if (llog) log_free(llog);
}

bool zum_chain(const scenario &s, const fs::path &root, const tools &t, bool unsafe_io,
               step_times &ms) {
    fresh_zum_root(root, t, unsafe_io);
    stderr_to_file quiet(root.parent_path() / "zum-stderr.log");
    zum_set_sysroot(root.c_str());
    ms.install.plan = ms.update.plan = ms.remove.plan = 0;
    bool ok = timed(ms.install, [&] { return zum_install(s, root, ms.install.plan); }) &&
              has_files(s, root, 0) && zum_registered(s, root, s.builds[0].version);
    ok = ok && timed(ms.update, [&] { return zum_update(s, root, ms.update.plan); }) &&
         has_files(s, root, 1) && zum_registered(s, root, s.builds[1].version);
    ok = ok && timed(ms.remove, [&] { return zum_remove(s, root, ms.remove.plan); }) &&
         count_files(root) == 0 && zum_unregistered(s, root);
    zum_set_sysroot(nullptr);
    return ok;
}

bool dpkg_chain(const scenario &s, const fs::path &root, bool unsafe_io, step_times &ms) {
    fresh_dpkg_root(root);
    const fs::path status = root / "var/lib/dpkg/status";
    const int n = static_cast<int>(s.names.size());
    bool ok = timed(ms.install,
                    [&] { return dpkg_step(root, unsafe_io, "-i", strings(s.builds[0].debs)); }) &&
              has_files(s, root, 0) &&
              occurrences(status, "\nVersion: " + s.builds[0].version + "\n") == n;
    ok = ok &&
         timed(ms.update,
               [&] { return dpkg_step(root, unsafe_io, "-i", strings(s.builds[1].debs)); }) &&
         has_files(s, root, 1) &&
         occurrences(status, "\nVersion: " + s.builds[1].version + "\n") == n;
    ok = ok && timed(ms.remove, [&] { return dpkg_step(root, unsafe_io, "--purge", s.names); }) &&
         count_files(root) == 0 && occurrences(status, "install ok installed") == 0;
    return ok;
}

bool pacman_chain(const scenario &s, const fs::path &root, step_times &ms) {
    fresh_pacman_root(root);
    const int n = static_cast<int>(s.names.size());
    bool ok =
        timed(ms.install, [&] { return pacman_step(root, "-U", strings(s.builds[0].pkgs)); }) &&
        has_files(s, root, 0) && pacman_registered(root, s, s.builds[0].version) == n;
    ok = ok &&
         timed(ms.update, [&] { return pacman_step(root, "-U", strings(s.builds[1].pkgs)); }) &&
         has_files(s, root, 1) && pacman_registered(root, s, s.builds[1].version) == n;
    ok = ok && timed(ms.remove, [&] { return pacman_step(root, "-R", s.names); }) &&
         count_files(root) == 0 && pacman_registered(root, s, s.builds[1].version) == 0;
    return ok;
}

bool tar_chain(const scenario &s, const fs::path &root, step_times &ms) {
    fresh_plain_root(root);
    bool ok = timed(ms.install, [&] { return untar_all(s.builds[0].tgzs, root); }) &&
              has_files(s, root, 0);
    ok = ok && timed(ms.update, [&] { return untar_all(s.builds[1].tgzs, root); }) &&
         has_files(s, root, 1);
    ok = ok &&
         timed(ms.remove,
               [&] {
                   return run_quiet({"rm", "-rf", (root / "usr").string()});
               }) &&
         count_files(root) == 0;
    return ok;
}

} // namespace zumbench::txn
