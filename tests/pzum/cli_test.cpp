// The command line itself: usage errors, help, and who may change software.
#include <grp.h>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

constexpr uid_t kNobody = 65534;

// Each entry pairs the arguments with text that must occur in the error output. It may be just a
// part of the message, as in "not csv". No package is ever built in this box, so these errors
// cannot depend on one being found.
TEST(PzumCli, UsageErrorsExitTwo) {
    pzum_box box;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "pzum: no command given\n"},
        {{"frobnicate"}, "pzum: unknown command frobnicate\n"},
        {{"install"}, "pzum: install: name the packages to install\n"},
        {{"install", "--bogus", "a"}, "pzum: install: unknown option --bogus\n"},
        {{"install", "-o", "colour=red", "a"}, "pzum: -o takes version=V and variant=X"},
        {{"install", "-o"}, "pzum: -o needs a value\n"},
        {{"--format", "xml", "list"}, "pzum: --format must be text, csv or ldif, not xml\n"},
        {{"list", "--installed", "--available"}, "pzum: list: choose one of the three lists\n"},
        {{"search"}, "pzum: search: give one PATTERN\n"},
        {{"info", "a", "b"}, "pzum: info: give one NAME or FILE.zuk\n"},
        {{"plan", "fly", "a"}, "pzum: plan: say install, upgrade or remove, not fly\n"},
        {{"--format", "csv", "plan", "install", "a"}, "not csv"},
        {{"--format", "csv", "files", "a"}, "pzum: files writes text only\n"},
        {{"remove", "--only"}, "pzum: remove: name the packages to remove\n"},
        {{"allowed", "extra"}, "pzum: allowed takes no arguments\n"},
        {{"--yes=1", "cleanup"}, "pzum: --yes takes no value\n"},
    };
    for (const auto &[args, line] : cases) {
        const run_result r = box.run(args);
        EXPECT_EQ(r.status, 2) << show(r);
        EXPECT_TRUE(contains(r.err, line)) << line << "\n" << show(r);
        EXPECT_TRUE(contains(r.err, "usage: pzum")) << show(r);
    }
}

TEST(PzumCli, HelpAndVersion) {
    pzum_box box;
    const run_result help = box.run({"--help"});
    EXPECT_EQ(help.status, 0);
    // A command may appear in the help in one of three shapes: at the start of its own usage line,
    // behind a bar among alternatives, or as a word between spaces. Regrouping the usage lines
    // therefore need not break the test.
    for (const char *cmd :
         {"allowed", "install", "upgrade", "remove", "refresh", "cleanup", "check", "list",
          "search", "info", "files", "owner", "verify", "plan", "trust"})
        EXPECT_TRUE(contains(help.out, std::string("  pzum ") + cmd) ||
                    contains(help.out, std::string("| ") + cmd) ||
                    contains(help.out, std::string(" ") + cmd + " "))
            << cmd;
    const run_result version = box.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("pzum ")) << show(version);
}

TEST(PzumCli, RootIsAllowed) {
    pzum_box box;
    const run_result r = box.run({"allowed"});
    EXPECT_EQ(r.status, 0) << show(r);
}

// nobody, without supplementary groups, cannot write the sandbox (owned by root).
class PzumNotAllowed : public ::testing::Test {
  protected:
    // The package is built and indexed with the rights of the test process, before a test drops to
    // nobody, so a later refusal is not due to a missing package or index.
    void SetUp() override {
        box.build({.name = "a"});
        box.index();
    }
    // Only the user id is changed here; the other run options keep their defaults.
    run_result as_nobody(const std::vector<std::string> &args) const {
        run_opts o;
        o.uid = kNobody;
        return box.run(args, o);
    }
    pzum_box box;
};

// Status 3 is kept for missing rights, apart from 1 for failures and 2 for wrong usage. Removing
// "a", which is not installed, also ends in 3, so the check on rights comes before the command
// looks at its arguments.
TEST_F(PzumNotAllowed, ChangesAreRefusedWithThree) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"install", "a"},
                                               {"remove", "a"},
                                               {"upgrade"},
                                               {"refresh"},
                                               {"cleanup"},
                                               {"trust", "x.pem"}}) {
        const run_result r = as_nobody(args);
        EXPECT_EQ(r.status, 3) << args[0] << "\n" << show(r);
        EXPECT_TRUE(contains(r.err, "pzum: changing software needs root; run pzum through pkexec "
                                    "or sudo (it never raises its own privileges)\n"))
            << show(r);
    }
    EXPECT_TRUE(box.installed_names().empty());
}

// The same user gets both answers, and only pzum_group differs: refused while it names root,
// allowed once it names the group with gid 65534.
TEST_F(PzumNotAllowed, AllowedFollowsTheConfiguredGroup) {
    box.configure("pzum_group=root");
    const run_result no = as_nobody({"allowed"});
    EXPECT_EQ(no.status, 3) << show(no);
    EXPECT_TRUE(contains(no.err, "not in group root")) << show(no);

    // The group is looked up by number because its name differs between systems. Where there is
    // none, the test is skipped only after the refusal has been checked.
    const struct group *gr = ::getgrgid(65534);
    if (!gr) GTEST_SKIP() << "no group with gid 65534 on this machine";
    box.configure(std::string("pzum_group=") + gr->gr_name);
    const run_result yes = as_nobody({"allowed"});
    EXPECT_EQ(yes.status, 0) << show(yes);
}

TEST_F(PzumNotAllowed, QueriesNeedNoPrivileges) {
    const run_result r = as_nobody({"list", "--available"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "a ")) << show(r);
}

TEST_F(PzumNotAllowed, AWritableSystemRootMayBeChangedWithoutRoot) {
    // What the demo does: a sandbox that belongs to the user.
    for (const auto &e : fs::recursive_directory_iterator(box.root()))
        if (::lchown(e.path().c_str(), kNobody, 65534) != 0) FAIL() << e.path();
    // The recursive iterator yields what lies below the root but not the root directory itself,
    // which needs its own call.
    ASSERT_EQ(::chown(box.root().c_str(), kNobody, 65534), 0);
    // This is the same command that ends in status 3 in ChangesAreRefusedWithThree; only the
    // ownership of the tree has changed.
    const run_result r = as_nobody({"install", "a"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed("a"));
    EXPECT_EQ(as_nobody({"allowed"}).status, 0);
}

// After "--" every word is a name, so a package called "--yes" cannot turn the upgrade of
// one package into an upgrade of everything.
TEST(PzumCli, WordsAfterTheEndOfOptionsAreNames) {
    pzum_box box;
    box.build({.name = "a"});
    box.index();
    ASSERT_EQ(box.run({"install", "--", "a"}).status, 0);
    box.build({.name = "a", .version = "1.1"});
    box.index();
    // Version 1.1 is available at this point. Read as an option, "--yes" would leave the upgrade
    // without names and bring "a" to 1.1; read as a name, it matches no package, so the command
    // fails and "a" stays at 1.0.
    const run_result r = box.run({"upgrade", "--", "--yes"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(box.installed_version("a"), "1.0");
    // Before the command the same word is an option again, and the named package is upgraded.
    EXPECT_EQ(box.run({"--yes", "upgrade", "--", "a"}).status, 0);
    EXPECT_EQ(box.installed_version("a"), "1.1");
}

// A setting that would turn a check off when misspelt stops the command instead.
TEST(PzumCli, AMisspeltSecuritySettingStopsTheCommand) {
    // Even a mere listing has to fail. The 6 in the expected message is where the setting lands in
    // the fixture's configuration, so adding lines ahead of it there changes this number.
    pzum_box box;
    box.configure("require_sha256=sure");
    const run_result r = box.run({"list"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, box.conf() + " line 6: require_sha256 must be yes or no, not "
                                             "\"sure\"\n"))
        << show(r);
}

// SUDO_UID alone marks the run as one for another user. With ZUM_SYSROOT ignored, the host's own
// configuration would be next in line, which is why a machine that has one skips the test.
TEST(PzumCli, PrivilegedForAnotherUserIgnoresTheEnvironment) {
    // Under sudo the caller's ZUM_SYSROOT must not redirect a root process.
    if (fs::exists("/etc/zum.conf")) GTEST_SKIP() << "this machine has a real /etc/zum.conf";
    pzum_box box;
    run_opts o;
    o.env = {"SUDO_UID=1000"};
    const run_result r = box.run({"list"}, o);
    EXPECT_EQ(r.status, 1) << show(r);
    // It says so rather than going on with the host's configuration.
    EXPECT_TRUE(contains(r.err, "pzum: ZUM_SYSROOT is ignored when pzum runs with privileges for "
                                "another user (sudo, pkexec)"))
        << show(r);
    // This message would show that the command had gone on to look for the host's configuration
    // after dropping the variable.
    EXPECT_FALSE(contains(r.err, "Failed to read zum config")) << show(r);
    // Without it the same run reads the sandbox.
    EXPECT_EQ(box.run({"list"}).status, 0);
}

} // namespace
} // namespace zumtest
