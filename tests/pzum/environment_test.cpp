// What a package script inherits: pzum started with a hostile environment and an extra open
// descriptor installs a package whose scripts write down their descriptors, environment,
// umask and working directory; only the standard descriptors and the variables meant for
// scripts reach them. The engine's shell runs are also checked on their own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// A script that writes what it was given into the directory dir: the descriptors a program
// it starts holds (ls of /proc/self/fd, by absolute path, since PATH names only the script
// directory), that program's environment, the umask and the working directory.
file_entry probe_script(const std::string &name, const std::string &dir) {
    fs::create_directories(dir);
    const std::string q = "'" + dir + "'";
    return {name,
            "/bin/ls -l /proc/self/fd > " + q + "/fd\n" + "/usr/bin/env > " + q + "/env\n" +
                "umask > " + q + "/umask\n" + "pwd > " + q + "/pwd\n",
            0755};
}

// name=value lines of an env listing.
std::map<std::string, std::string> parse_env(const std::string &text) {
    std::map<std::string, std::string> out;
    for (const std::string &line : run_result::lines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// "N -> target" of every descriptor in an `ls -l /proc/self/fd` listing.
std::map<int, std::string> parse_fds(const std::string &text) {
    std::map<int, std::string> out;
    for (const std::string &line : run_result::lines(text)) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::size_t start = line.rfind(' ', arrow - 1);
        out[std::stoi(line.substr(start + 1, arrow - start - 1))] = line.substr(arrow + 4);
    }
    return out;
}

// Whether target is the directory ls itself opened to list /proc/self/fd.
bool is_listing_dir(const std::string &target) {
    return target.rfind("/proc/", 0) == 0 && target.size() > 9 &&
           target.compare(target.size() - 3, 3, "/fd") == 0;
}

// Runs pzum with exactly env (the sanitizer settings added), the file at extra open on
// descriptor 9 without close-on-exec, and umask 077; output goes to files under dir.
// Standard input is /dev/null, or closed with close_stdin.
run_result run_hostile(const pzum_box &box, const std::vector<std::string> &args,
                       std::vector<std::string> env, const std::string &extra,
                       const std::string &dir, bool close_stdin = false) {
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::vector<std::string> argv_s = {PZUM_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = dir + "/stdout", err = dir + "/stderr";

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int x = ::open(extra.c_str(), O_RDONLY);
        if (in < 0 || o < 0 || e < 0 || x < 0) ::_exit(124);
        // dup2 leaves the new descriptor without close-on-exec: pzum inherits all four.
        if (::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(x, 9) < 0)
            ::_exit(124);
        if (::chdir(box.root().c_str()) != 0) ::_exit(125);
        if (close_stdin) ::close(0);
        ::umask(077);
        ::execve(PZUM_EXE, argv.data(), envp.data());
        ::_exit(127);
    }
    run_result r;
    int st = 0;
    const std::time_t deadline = std::time(nullptr) + 300;
    for (;;) {
        const pid_t done = ::waitpid(pid, &st, WNOHANG);
        if (done == pid) break;
        if (std::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            ADD_FAILURE() << "pzum did not finish";
            break;
        }
        ::usleep(20000);
    }
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = read_file(out);
    r.err = read_file(err);
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (r.err.find(report) != std::string::npos) ADD_FAILURE() << r.err;
    return r;
}

class PzumScriptEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        // A PATH whose every command leaves a mark, and start-up files that would too.
        evil_ = box_.tmp().file("evil");
        fs::create_directories(evil_);
        marker_ = box_.tmp().file("evil-ran");
        for (const char *cmd : {"sh", "ash", "ls", "env", "mkdir", "umask", "pwd"})
            sandbox::write(evil_ + "/" + cmd,
                           "#!/bin/sh\necho " + std::string(cmd) + " >> '" + marker_ + "'\n");
        for (const auto &e : fs::directory_iterator(evil_)) ::chmod(e.path().c_str(), 0755);
        sandbox::write(evil_ + "/startup.sh", "echo startup >> '" + marker_ + "'\n");
        extra_ = box_.tmp().file("inherited-descriptor");
        sandbox::write(extra_, "open in the caller\n");
    }

    std::vector<std::string> hostile_env() const {
        return {"PATH=" + evil_ + ":/usr/bin:/bin",
                "ZUM_SYSROOT=" + box_.root(),
                "HOME=" + box_.root(),
                "LD_PRELOAD=/nonexistent/evil-preload.so",
                "LD_LIBRARY_PATH=" + evil_,
                "IFS=/",
                "ENV=" + evil_ + "/startup.sh",
                "BASH_ENV=" + evil_ + "/startup.sh",
                "SHELLOPTS=xtrace",
                "CDPATH=" + evil_,
                "LC_ALL=" + evil_ + "/locale",
                "LC_TIME=C; touch " + marker_,
                "LANG=C.UTF-8",
                "LC_MESSAGES=de_DE.UTF-8@euro",
                "ZUK_VARIANT=forged",
                "ZUM_ZUKDIR=" + evil_,
                "ZUM_MODE=FORGED"};
    }

    pzum_box box_;
    std::string evil_, marker_, extra_;
};

struct script_run {
    const char *script;
    const char *record; // the suffix of the record variables: "_NEW" or "_OLD"
    // The variables of this run besides PATH, the ZUK_ record variables and the locale; a
    // value ending in "*" is only the beginning of the value.
    std::map<std::string, std::string> variables;
};

TEST_F(PzumScriptEnvironment, ScriptsGetOnlyTheStandardDescriptorsAndTheirOwnVariables) {
    const std::string pre = box_.tmp().file("seen-pre"), cfg = box_.tmp().file("seen-cfg"),
                      del = box_.tmp().file("seen-del");
    box_.build({.name = "probe",
                .data = {{"/usr/share/probe/file", "probe\n"}},
                .init = {probe_script("/00-add.sh", pre), probe_script("/99-cfg.sh", cfg),
                         probe_script("/99-del.sh", del)}});
    box_.index();
    const std::string out_dir = box_.tmp().file("run");
    fs::create_directories(out_dir);
    for (const char *command : {"install", "remove"}) {
        const run_result r = run_hostile(box_, {command, "probe"}, hostile_env(), extra_, out_dir);
        ASSERT_EQ(r.status, 0) << command << "\n" << show(r);
    }
    ASSERT_FALSE(box_.installed("probe"));
    EXPECT_FALSE(fs::exists(marker_)) << read_file(marker_);

    const std::string scriptdir = box_.inventory() + "/scriptdir";
    const std::map<std::string, script_run> runs = {
        {pre,
         {"00-add.sh",
          "_NEW",
          {{"ZUM_MODE", "INSTALL"},
           {"ZUK_STAGE_NEW", box_.inventory() + "/stagearea/probe_x86_64_1.0/new"}}}},
        {cfg, {"99-cfg.sh", "_NEW", {{"ZUM_ZUKDIR", box_.inventory() + "/installed/probe"}}}},
        {del,
         {"99-del.sh",
          "_OLD",
          {{"ZUM_ZUKDIR", box_.inventory() + "/installed/probe"},
           {"ZUK_STAGE_OLD", box_.inventory() + "/stagearea/*"}}}},
    };
    for (const auto &[dir, run] : runs) {
        SCOPED_TRACE(run.script);
        // Descriptors: 0, 1, 2 and the directory ls reads; nothing of pzum or its caller.
        const std::map<int, std::string> fds = parse_fds(read_file(dir + "/fd"));
        ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << read_file(dir + "/fd");
        for (const auto &[fd, target] : fds)
            EXPECT_TRUE(fd <= 2 || is_listing_dir(target)) << fd << " -> " << target;

        // Variables: exactly the allowed ones, plus what the shell itself keeps (PWD, SHLVL).
        std::map<std::string, std::string> env = parse_env(read_file(dir + "/env"));
        EXPECT_EQ(env["PATH"], scriptdir);
        EXPECT_EQ(env["LANG"], "C.UTF-8");
        EXPECT_EQ(env["LC_MESSAGES"], "de_DE.UTF-8@euro");
        EXPECT_EQ(env["ZUK_NAME"], "probe");
        std::set<std::string> allowed = {"ZUK_NAME", "PATH",   "LANG",  "LC_MESSAGES",
                                         "PWD",      "OLDPWD", "SHLVL", "_"};
        for (const char *field :
             {"ZUK_VERSION", "ZUK_ARCHITECTURE", "ZUK_CREATOR", "ZUK_DESCRIPTION"}) {
            EXPECT_TRUE(env.count(field)) << field;
            allowed.insert({field, std::string(field) + run.record});
        }
        for (const auto &[name, value] : run.variables) {
            allowed.insert(name);
            if (value.ends_with("*"))
                EXPECT_EQ(env[name].rfind(value.substr(0, value.size() - 1), 0), 0u) << env[name];
            else
                EXPECT_EQ(env[name], value) << name;
        }
        for (const auto &[name, value] : env)
            EXPECT_TRUE(allowed.count(name)) << name << "=" << value;

        EXPECT_EQ(read_file(dir + "/umask"), "0022\n");
        EXPECT_EQ(read_file(dir + "/pwd"), scriptdir + "\n");
    }
}

// A caller that closed a standard descriptor must not make a file of pzum (its lock file,
// say) the script's standard input.
TEST_F(PzumScriptEnvironment, AClosedStandardInputIsNotTakenByAFileOfPzum) {
    const std::string pre = box_.tmp().file("seen-pre");
    box_.build({.name = "probe", .init = {probe_script("/00-add.sh", pre)}});
    box_.index();
    const std::string out_dir = box_.tmp().file("run");
    fs::create_directories(out_dir);
    const run_result r =
        run_hostile(box_, {"--yes", "install", "probe"}, hostile_env(), extra_, out_dir, true);
    ASSERT_EQ(r.status, 0) << show(r);
    const std::map<int, std::string> fds = parse_fds(read_file(pre + "/fd"));
    ASSERT_TRUE(fds.count(0)) << read_file(pre + "/fd");
    EXPECT_EQ(fds.at(0), "/dev/null");
}

// --- The engine's shell runs, without pzum ------------------------------------------------

TEST(ScriptShell, LocaleValuesPassOnlyWhenShortAndPlain) {
    struct row {
        const char *value;
        bool sane;
    };
    const row rows[] = {
        {"C", true},
        {"C.UTF-8", true},
        {"de_DE.UTF-8@euro", true},
        {"sr_RS@latin", true},
        {"", false},
        {"/tmp/evil", false},
        {"../../tmp/evil", false},
        {"en_US.UTF-8; id", false},
        {"C:evil", false},
        {"$(id)", false},
    };
    for (const row &r : rows) EXPECT_EQ(zu::scripts::sane_locale(r.value), r.sane) << r.value;
    EXPECT_TRUE(zu::scripts::sane_locale(std::string(64, 'a')));
    EXPECT_FALSE(zu::scripts::sane_locale(std::string(65, 'a')));
}

// Sets the process environment for a test and takes it back afterwards.
class env_guard {
  public:
    explicit env_guard(const std::vector<std::pair<std::string, std::string>> &vars) {
        for (const auto &[name, value] : vars) {
            const char *old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~env_guard() {
        for (const auto &[name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    env_guard(const env_guard &) = delete;
    env_guard &operator=(const env_guard &) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ScriptShell, TheChildEnvironmentIsThePackageListAndASaneLocale) {
    env_guard env({{"LD_PRELOAD", "/nonexistent/evil.so"},
                   {"ZUK_CREATOR", "forged"},
                   {"LANG", "C.UTF-8"},
                   {"LC_ALL", "/tmp/evil"},
                   {"LC_NUMERIC", "POSIX"},
                   {"LCX", "C"}});
    std::string name = "ZUK_NAME=pkg", version = "ZUK_VERSION=1.0";
    char *list[] = {name.data(), version.data(), nullptr};
    std::vector<std::string> got = zu::scripts::child_environment(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"LANG=C.UTF-8", "LC_NUMERIC=POSIX", "ZUK_NAME=pkg",
                                             "ZUK_VERSION=1.0"}));
}

TEST(ScriptShell, RunsWithUmask022AndOnlyTheStandardDescriptors) {
    TmpDir tmp;
    const std::string out = tmp.file("out");
    // Held open by the process without close-on-exec, as a careless library would.
    const int leaked = ::open(tmp.write("held", "x").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 3);
    const mode_t before = ::umask(077);
    // exec moves standard output for good, so the shell keeps no saved copy of it.
    const int status = zu::scripts::shell("exec > '" + out +
                                              "'; umask; for f in /proc/self/fd/*; do "
                                              "[ -e \"$f\" ] && echo \"${f##*/}\"; done; exit 0",
                                          nullptr);
    EXPECT_EQ(::umask(before), 077) << "the caller's umask is given back";
    ::close(leaked);
    EXPECT_EQ(status, 0);
    // The glob's own directory descriptor is closed again when [ -e ] looks, so what is left
    // is what the shell was given.
    std::vector<std::string> lines = run_result::lines(read_file(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0022");
    lines.erase(lines.begin());
    for (const std::string &fd : lines)
        EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2") << "descriptor " << fd << " reached the "
                                                         << "shell (" << leaked << " was held)";
}

TEST(ScriptShell, TheExitStatusIsTheShellsAndSignalsAreAtTheirDefaults) {
    EXPECT_EQ(zu::scripts::shell("exit 3", nullptr), 3 << 8);
    // Ignoring SIGTERM in the engine's process does not carry over into the script.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &old);
    const int status = zu::scripts::shell("kill -TERM $$; exit 0", nullptr);
    ::sigaction(SIGTERM, &old, nullptr);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
} // namespace zumtest
