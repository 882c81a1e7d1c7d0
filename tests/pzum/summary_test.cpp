// What a change shows before it starts: the summary (what is installed, upgraded,
// downgraded, reinstalled or removed, and for whom; sizes; edited configuration files;
// updates held back), as text or JSON; the question on a terminal; package files named
// together; and progress counted across the whole request.
#include <pty.h>

#include <cstdio>
#include <fstream>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Builds packages in a sandbox, runs pzum on them and compares the printed summary with the
// expected lines. Most tests read the captured output of box.run; those about the question or
// colour go through run_on_pty, which plays the user at a terminal. JSON summaries pass from
// json_line to python_reads, where a short script checks and prints the fields. The chain built
// here, a needing b and b needing c, serves the tests that must tell a requested package from its
// dependencies; its final index call has to follow the builds.
void build_chain(pzum_box &box) {
    box.build({.name = "c", .data = {{"/usr/lib/c.txt", "c data"}}});
    box.build({.name = "b", .depends = {"c"}, .data = {{"/usr/lib/b.txt", "b data"}}});
    box.build({.name = "a", .depends = {"b"}, .data = {{"/usr/bin/a-tool", "#a\n", 0755}}});
    box.index();
}

// Keeps the order of the text, so comparing the whole result also catches missing, extra or
// misplaced lines. The prefix must stand at the very start of a line; indented lines do not count.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : run_result::lines(text))
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

// pzum on a pseudo-terminal: answer is typed once the question has appeared (empty: never).
struct pty_result {
    // Stays -1 when the child was ended by a signal or could not be waited for, so it never equals
    // a real exit status.
    int status = -1;
    // Standard output and error mixed, as the terminal shows them. The terminal normally turns a
    // newline into carriage return and newline, so the tests look for text within a line.
    std::string seen;
};

// Without colour (NO_COLOR set) unless coloured: the lines are matched as plain text.
pty_result run_on_pty(const pzum_box &box, const std::vector<std::string> &args,
                      const std::string &answer, bool coloured = false) {
    // The child gets this list and nothing of the test's own environment, so a NO_COLOR set by
    // whoever runs the tests cannot change the result.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + box.root(),
                                    "ZUM_SYSROOT=" + box.root()};
    if (!coloured) env.emplace_back("NO_COLOR=1");
    // Settings for sanitizers are the exception: they are handed on when set, so an instrumented
    // pzum runs under the same options as the test.
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::vector<std::string> argv_s = {PZUM_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These hold pointers into the strings of argv_s and env, so neither vector may change from
    // here until the exec. Building them before the fork leaves the child little to do.
    std::vector<char *> argv, envp;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Flushed before the fork, so that the child does not start with a copy of the test's
    // unwritten output.
    std::fflush(nullptr);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The child must never return into the test: 125 means the directory could not be entered,
        // 127 that the exec failed.
        if (::chdir(box.root().c_str()) != 0) ::_exit(125);
        ::execve(PZUM_EXE, argv.data(), envp.data());
        ::_exit(127);
    }
    pty_result r;
    // With an empty answer the question counts as answered from the start, and nothing is ever
    // typed.
    bool answered = answer.empty();
    // Five minutes for the whole run. The poll below returns at least once a second, so the limit
    // is noticed even when pzum prints nothing.
    const std::time_t deadline = std::time(nullptr) + 300;
    for (;;) {
        if (std::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "pzum did not finish";
            break;
        }
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR) break;
        // After a timeout or an interrupted poll revents is still 0, and the loop goes back to
        // check the time. A hang-up does lead to a read, so that output still buffered is
        // collected before the end.
        if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break; // EIO once the child has closed the terminal
        r.seen.append(buf, static_cast<std::size_t>(n));
        // Searched in everything seen so far, not just in buf, because the question may arrive
        // split over two reads.
        if (!answered && contains(r.seen, "Proceed? [Y/n] ")) {
            const std::string line = answer + "\n";
            if (::write(master, line.data(), line.size()) != ssize_t(line.size()))
                ADD_FAILURE() << "could not answer";
            // The question stays in seen, so without this the answer would be typed again after
            // each further read.
            answered = true;
        }
    }
    ::close(master);
    // After the deadline this collects the killed child, whose end by a signal leaves the status
    // at -1.
    int st = 0;
    if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

// A JSON document checked by python3: the script's output, or "" when it failed.
std::string python_reads(const pzum_box &box, const std::string &json, const std::string &code) {
    const std::string doc = box.tmp().file("summary.json");
    const std::string script = box.tmp().file("check.py");
    // The unnamed streams close at the end of their statements, so both files are complete before
    // python3 opens them.
    std::ofstream(doc) << json;
    std::ofstream(script) << "import json, sys\nd = json.load(open(sys.argv[1]))\n" << code;
    std::FILE *p = ::popen(("python3 " + script + " " + doc).c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[1024];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A failed assert or a document that does not parse makes python3 exit with an error. What it
    // had printed is then dropped, and the caller's comparison with the expected text fails.
    return ::pclose(p) == 0 ? out : "";
}

// The line of standard output that holds the JSON document.
std::string json_line(const run_result &r) {
    // Relies on the document being printed on a single line that begins with the brace.
    const std::vector<std::string> docs = lines_starting(r.out, "{");
    EXPECT_EQ(docs.size(), 1u) << show(r);
    return docs.empty() ? "" : docs[0];
}

TEST(PzumSummary, InstallShowsTheDependenciesAndForWhom) {
    pzum_box box;
    build_chain(box);
    const run_result r = box.run({"install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(has_row(r.out, {"install", "a", "1.0", "*", "*"})) << show(r);
    EXPECT_TRUE(contains(r.out, "\n  install   b 1.0 (needed by a)\n")) << show(r);
    EXPECT_TRUE(contains(r.out, "\n  install   c 1.0 (needed by b)\n")) << show(r);
    // The package asked for has its row in the table but no line among the details, which are for
    // what it brings along.
    EXPECT_FALSE(contains(r.out, "  install   a 1.0")) << show(r);
    EXPECT_TRUE(contains(r.out, "\nDownload: ")) << show(r);
    EXPECT_TRUE(contains(r.out, "; installed size change: +")) << show(r);
    // All of it before the first change.
    EXPECT_LT(r.out.find("Details:"), r.out.find("pzum: installing ")) << show(r);
}

// Each test starts with app 1.0 and user installed, lib brought in by user, app's configuration
// file edited, and app 2.0 available.
class PzumSummaryUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build(app("1.0"));
        box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib"}}});
        box.build({.name = "user", .depends = {"lib"}});
        box.index();
        // lib is not named, so it is installed only as a dependency; that is why removing user
        // later takes it along.
        ASSERT_EQ(box.run({"install", "app", "user"}).status, 0);
        // The edit has to come between the install of 1.0 and any upgrade. The text matches
        // neither version's own, setting=1.0 or setting=2.0.
        box.put("/etc/app.conf", "setting=mine\n");
        box.build(app("2.0"));
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    // The version is written into the program and the configuration file, so their content tells
    // which version a file came from.
    static pkg_recipe app(const std::string &version) {
        return {.name = "app",
                .version = version,
                .data = {{"/usr/bin/app", "#app " + version + "\n", 0755}},
                .conf = {{"/etc/app.conf", "setting=" + version + "\n"}}};
    }
    pzum_box box;
};

TEST_F(PzumSummaryUpdates, UpgradeDowngradeReinstallAndRemoveEachSaySo) {
    // The cases share one box and build on each other: app goes from 1.0 to 2.0, back to 1.0, and
    // is reinstalled at 1.0 before user is removed. Another order would give other lines.
    struct {
        std::vector<std::string> args;
        std::string line;
    } const cases[] = {
        {{"upgrade", "app"}, "\n  upgrade   app 1.0 -> 2.0\n"},
        {{"upgrade", "-o", "version=1.0", "app"},
         "\n  downgrade app 2.0 -> 1.0 (older than the installed version)\n"},
        {{"reinstall", "app"}, "\n  reinstall app 1.0\n"},
        {{"remove", "user"}, "\n  remove    lib 1.0 (installed for user, nothing else needs it)\n"},
    };
    for (const auto &c : cases) {
        const run_result r = box.run(c.args);
        ASSERT_EQ(r.status, 0) << c.args[0] << show(r);
        EXPECT_TRUE(contains(r.out, c.line)) << c.args[0] << show(r);
    }
    // lib is gone together with user although only user was named.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app"}));
    EXPECT_EQ(box.installed_version("app"), "1.0");
}

TEST_F(PzumSummaryUpdates, TheEditedConfigurationFileIsNamedBeforeTheUpgrade) {
    const run_result r = box.run({"upgrade", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::size_t named = r.out.find("  /etc/app.conf.zum-new (/etc/app.conf of app)\n");
    ASSERT_NE(named, std::string::npos) << show(r);
    EXPECT_LT(named, r.out.find("pzum: updating app")) << show(r);
    // The new version's file lands beside the edited one, under the name the summary announced.
    EXPECT_EQ(box.content("/etc/app.conf.zum-new"), "setting=2.0\n");
}

TEST_F(PzumSummaryUpdates, JsonSummaryBeforeTheChange) {
    // No package is named, yet the expected output has app as requested and needed by nobody.
    const run_result r = box.run({"--format", "json", "upgrade"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::string doc = json_line(r);
    EXPECT_LT(r.out.find(doc), r.out.find("pzum: updating app 1/1")) << show(r);
    const std::string seen = python_reads(box, doc, R"(
a = d["actions"]
assert d["request"] == "upgrade"
assert len(a) == 1, a
x = a[0]
print(x["action"], x["name"], x["old_version"], x["new_version"], x["requested"], x["needed_by"])
assert x["download_size"] > 0 and d["totals"]["download_size"] == x["download_size"]
assert d["totals"]["size_change"] == x["size_change"]
c = d["conf_new"]
print(c[0]["package"], c[0]["path"], c[0]["new_version_path"], len(c), d["held_back"])
)");
    // With app as the only action, the totals must equal its own sizes; the script asserts that
    // before this text is compared.
    EXPECT_EQ(seen, "upgrade app 1.0 2.0 True None\napp /etc/app.conf /etc/app.conf.zum-new 1 []\n")
        << doc;
}

TEST(PzumSummary, JsonPlanOfAnInstallWithDependencies) {
    pzum_box box;
    build_chain(box);
    const run_result r = box.run({"--format", "json", "plan", "install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::string seen = python_reads(box, json_line(r), R"(
for x in d["actions"]:
    print(x["action"], x["name"], x["old_version"], x["new_version"], x["requested"],
          x["needed_by"], x["installed_size"] == x["size_change"] > 0)
t = d["totals"]
print(t["size_change"] == sum(x["size_change"] for x in d["actions"]), d["conf_new"])
)");
    // needed_by names the direct dependent: c is there for b, not for a. The last value on each
    // line is True when the size change equals the installed size and is above 0, as for any
    // package new to the box.
    EXPECT_EQ(seen, "install a None 1.0 True None True\n"
                    "install b None 1.0 False a True\n"
                    "install c None 1.0 False b True\n"
                    "True []\n")
        << r.out;
    // plan only tells; the box is as empty as before.
    EXPECT_TRUE(box.installed_names().empty());
}

TEST(PzumSummary, ATerminalGetsColourUnlessNoColorIsSet) {
    pzum_box box;
    // This command must end without a question, as no answer would be typed. The last argument
    // leaves NO_COLOR out of the environment.
    const pty_result coloured = run_on_pty(box, {"--dry-run", "cleanup"}, "", true);
    EXPECT_EQ(coloured.status, 0) << coloured.seen;
    EXPECT_TRUE(contains(coloured.seen, "\033[1mpzum:\033[0m ")) << coloured.seen;
    const pty_result plain = run_on_pty(box, {"--dry-run", "cleanup"}, "");
    EXPECT_EQ(plain.status, 0) << plain.seen;
    EXPECT_EQ(plain.seen.find("\033[1m"), std::string::npos) << plain.seen;
    // Shows that the plain run did print its prefix, so the missing bold sequence is not just a
    // lack of output.
    EXPECT_TRUE(contains(plain.seen, "pzum: ")) << plain.seen;
}

TEST(PzumSummary, TheTerminalIsAskedAndNoChangesNothing) {
    pzum_box box;
    build_chain(box);
    // Declining ends with status 1 and leaves the box empty, so the next run has the same three
    // packages to install.
    const pty_result no = run_on_pty(box, {"install", "a"}, "n");
    EXPECT_EQ(no.status, 1) << no.seen;
    EXPECT_TRUE(contains(no.seen, "  install   b 1.0 (needed by a)")) << no.seen;
    EXPECT_TRUE(contains(no.seen, "Proceed? [Y/n] ")) << no.seen;
    EXPECT_TRUE(contains(no.seen, "pzum: nothing changed")) << no.seen;
    EXPECT_TRUE(box.installed_names().empty());

    const pty_result yes = run_on_pty(box, {"install", "a"}, "y");
    EXPECT_EQ(yes.status, 0) << yes.seen;
    EXPECT_TRUE(contains(yes.seen, "pzum: installed a 1.0")) << yes.seen;
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"a", "b", "c"}));

    // --yes asks nothing; nor does a run without a terminal (the front-end's way).
    const pty_result given = run_on_pty(box, {"--yes", "remove", "a"}, "");
    EXPECT_EQ(given.status, 0) << given.seen;
    EXPECT_FALSE(contains(given.seen, "Proceed?")) << given.seen;
    // Only a was named, but b and c go too, which leaves the box empty for the piped install.
    EXPECT_TRUE(box.installed_names().empty());
    const run_result piped = box.run({"install", "a"});
    EXPECT_EQ(piped.status, 0) << show(piped);
    EXPECT_FALSE(contains(piped.out + piped.err, "Proceed?")) << show(piped);
    EXPECT_TRUE(contains(piped.out, "Details:")) << show(piped);
}

TEST(PzumSummary, PackageFilesNamedTogetherSatisfyEachOther) {
    pzum_box box;
    // An index without packages: both files are built outside it, so top can find bottom only on
    // the command line.
    box.index();
    const std::string top =
        box.build({.name = "top", .depends = {"bottom"}}, box.tmp().file("top-1.0.zuk"));
    const std::string bottom =
        box.build({.name = "bottom", .data = {{"/usr/lib/bottom.txt", "bottom"}}},
                  box.tmp().file("bottom-1.0.zuk"));
    const run_result r = box.run({"install", top, bottom});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"bottom", "top"}));
    // top is named first but needs bottom, so bottom is installed first and counted 1/2.
    EXPECT_EQ(lines_starting(r.out, "pzum: installing "),
              (std::vector<std::string>{"pzum: installing bottom 1/2", "pzum: installing top 2/2"}))
        << show(r);
    // Both were named: neither is a mere dependency.
    EXPECT_EQ(box.record("bottom")->install_type, 'X');
    EXPECT_EQ(box.content("/usr/lib/bottom.txt"), "bottom");
}

TEST(PzumSummary, HeldBackUpdatesAreListedWithTheReason) {
    pzum_box box;
    box.build({.name = "app"});
    box.build({.name = "tool"});
    box.build({.name = "fine"});
    box.index();
    ASSERT_EQ(box.run({"install", "app", "tool", "fine"}).status, 0);
    // Three new versions, of which one needs a package that does not exist, one is for another
    // architecture, and one can be installed. The upgrade must do the last and still succeed.
    box.build({.name = "app", .version = "2.0", .depends = {"missing"}});
    box.build({.name = "tool", .version = "2.0", .arch = "aarch64"});
    box.build({.name = "fine", .version = "2.0"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);

    const run_result r = box.run({"upgrade"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "Held back, not upgraded:\n"
                                "  app 1.0 -> 2.0: app cannot be updated: app needs missing, "
                                "which is neither installed nor in the catalogue\n"))
        << show(r);
    EXPECT_TRUE(contains(
        r.out, "  tool 1.0 -> 2.0: tool 2.0 is not made for this machine's architecture\n"))
        << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: updated fine 2.0\n")) << show(r);
    EXPECT_EQ(box.installed_version("app"), "1.0");

    // With nothing else to do, what is held back is still said.
    const run_result again = box.run({"--format", "json", "upgrade"});
    // fine is already at 2.0, so no action remains; held-back packages alone are no error.
    ASSERT_EQ(again.status, 0) << show(again);
    EXPECT_FALSE(contains(again.out, "every package is up to date")) << show(again);
    EXPECT_EQ(python_reads(box, json_line(again),
                           "print(len(d['actions']), [(h['name'], h['installed_version'], "
                           "h['new_version']) for h in d['held_back']])\n"),
              "0 [('app', '1.0', '2.0'), ('tool', '1.0', '2.0')]\n")
        << show(again);
}

TEST(PzumSummary, ProgressCountsAcrossTheWholeRequest) {
    pzum_box box;
    box.build({.name = "one"});
    box.build({.name = "two", .depends = {"dep"}});
    box.build({.name = "dep"});
    box.index();
    const run_result r = box.run({"install", "one", "two"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The total of 3 includes dep, which nobody named, and dep comes before two, which needs it.
    EXPECT_EQ(lines_starting(r.out, "pzum: installing "),
              (std::vector<std::string>{"pzum: installing one 1/3", "pzum: installing dep 2/3",
                                        "pzum: installing two 3/3"}))
        << show(r);
    const run_result rm = box.run({"remove", "one", "two"});
    ASSERT_EQ(rm.status, 0) << show(rm);
    // Removal runs the other way: two goes before dep, which is removed once nothing needs it and
    // still counts towards the 3.
    EXPECT_EQ(lines_starting(rm.out, "pzum: removing "),
              (std::vector<std::string>{"pzum: removing one 1/3", "pzum: removing two 2/3",
                                        "pzum: removing dep 3/3"}))
        << show(rm);
}

} // namespace
} // namespace zumtest
