// The real pzum run as a child process against a sandboxed system: the transaction sandbox
// (system root, inventory, trusted signer, repository) with the directory backend in the
// root's backend directory, and a runner that captures the child's output.
#ifndef ZUM_TESTS_PZUM_PZUM_FIXTURE_H
#define ZUM_TESTS_PZUM_PZUM_FIXTURE_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inventory.h"
#include "engine/zuk_info.h"
#include "transactions/sandbox.h"

namespace zumtest {

struct run_result {
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;

    std::vector<std::string> out_lines() const { return lines(out); }
    static std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

// How to run pzum: standard input, more environment, and a user to become first. The child
// works in the system root, so whatever a stray shell would create lands there.
struct run_opts {
    std::string input;
    std::vector<std::string> env;
    std::optional<uid_t> uid;
    bool with_root = true; // ZUM_SYSROOT set to the sandbox
    std::string exe;       // another pzum program (a set-user-ID copy, say) than PZUM_EXE
    // Run in the child as root before it becomes uid; false ends the child with 124.
    std::function<bool()> prepare;
};

inline run_opts with_input(std::string text) {
    run_opts o;
    o.input = std::move(text);
    return o;
}

class pzum_box : public sandbox {
  public:
    pzum_box() {
        // The scratch tree is made private; other users must be able to read the sandbox.
        fs::permissions(tmp().path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        fs::create_directories(real("/usr/lib/zum"));
        fs::create_symlink(ZUC_DIRS_MODULE, real("/usr/lib/zum/zuc-dirs.so"));
    }

    // Writes the repository's catalogue index (what a refresh then caches).
    void index() { zb::index(repo()); }

    // Appends a line to the system configuration.
    void configure(const std::string &line) const {
        write(conf(), read_file(conf()) + line + "\n");
    }

    run_result run(const std::vector<std::string> &args, const run_opts &o = {}) const {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + root()};
        if (o.with_root) env.push_back("ZUM_SYSROOT=" + root());
        for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        env.insert(env.end(), o.env.begin(), o.env.end());
        return spawn(o.exe.empty() ? PZUM_EXE : o.exe, args, env, o, root());
    }

    // The installed record of name (its install type, head, version), or nullptr.
    zu::unique_zui record(const std::string &name) const {
        return zu::unique_zui(zum_zul_info(handle(), name.c_str()));
    }
    std::string installed_version(const std::string &name) const {
        zu::unique_zui z = record(name);
        return z && z->version ? z->version : "";
    }
    // Names of every installed package, sorted.
    std::vector<std::string> installed_names() const {
        std::vector<std::string> names;
        zu::unique_arr arr(zum_list_arr(handle(), 1));
        for (char **p = arr.get(); p && *p; ++p) names.emplace_back(*p);
        return names;
    }

  private:
    static run_result spawn(const std::string &exe, const std::vector<std::string> &args,
                            const std::vector<std::string> &env, const run_opts &o,
                            const std::string &root_dir) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_s = {exe};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv, envp;
        for (auto &a : argv_s) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);

        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (::chdir(root_dir.c_str()) != 0) ::_exit(125);
            if (o.prepare && !o.prepare()) ::_exit(124);
            if (o.uid) {
                const gid_t gid = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(*o.uid) != 0)
                    ::_exit(126);
            }
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // Small inputs only: written whole before the output is read.
        ::signal(SIGPIPE, SIG_IGN);
        if (!o.input.empty() &&
            ::write(in[1], o.input.data(), o.input.size()) != ssize_t(o.input.size()))
            ADD_FAILURE() << "could not write the child's input";
        ::close(in[1]);

        run_result r;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        int open_fds = 2;
        const std::time_t deadline = std::time(nullptr) + 300;
        while (open_fds > 0) {
            if (std::time(nullptr) > deadline) {
                ::kill(pid, SIGKILL);
                ADD_FAILURE() << "pzum did not finish";
                break;
            }
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        for (auto &f : fds)
            if (f.fd >= 0) ::close(f.fd);
        int st = 0;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        // A sanitizer's report in a sanitized build must not pass for an expected failure.
        for (const char *report :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
            if (r.err.find(report) != std::string::npos) ADD_FAILURE() << r.err;
        return r;
    }
};

// A readable account of a run, for failure messages.
inline std::string show(const run_result &r) {
    return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

inline bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

inline std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Whether a line of text is a table row whose words are exactly want ("*": any word).
inline bool has_row(const std::string &text, const std::vector<std::string> &want) {
    for (const std::string &line : run_result::lines(text)) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() != want.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < w.size() && same; ++i) same = want[i] == "*" || want[i] == w[i];
        if (same) return true;
    }
    return false;
}

} // namespace zumtest

#endif
