// The global options a user of other package managers reaches for: --root beside
// ZUM_SYSROOT, --wait for a busy inventory with the lock holder named, and --color.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/paths.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// The child's environment is built from scratch by pzum_box::run, so leaving with_root off means
// that no ZUM_SYSROOT reaches it, not even one set for the test itself. The sandbox can then only
// be found through --root.
run_opts without_variable() {
    run_opts o;
    o.with_root = false;
    return o;
}

// The kernel's name for this process, which may be cut to 15 characters, so it can differ from the
// program's file name. getline drops the newline that ends the file; if the file cannot be read
// the result is empty.
std::string own_comm() {
    std::ifstream in("/proc/self/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

TEST(PzumRootOption, WorksOnTheSystemUnderDir) {
    pzum_box box;
    const run_result r = box.run({"--root", box.root(), "recover"}, without_variable());
    EXPECT_EQ(r.status, 0) << show(r);
    const run_result eq = box.run({"--root=" + box.root(), "list"}, without_variable());
    EXPECT_EQ(eq.status, 0) << show(eq);
}

// The first run is the control: it fails, which shows that the variable is read and names an
// unusable root. Only then does the success of the second run, with the same environment, prove
// that --root took precedence.
TEST(PzumRootOption, WinsOverTheVariable) {
    pzum_box box;
    run_opts o = without_variable();
    o.env = {"ZUM_SYSROOT=" + box.root() + "/no-such-root"};
    EXPECT_NE(box.run({"list"}, o).status, 0);
    const run_result r = box.run({"--root", box.root(), "list"}, o);
    EXPECT_EQ(r.status, 0) << show(r);
}

// The mode is set with chmod because a mode given at creation would be narrowed by the umask.
// Standard error is compared whole, so a further warning beside the refusal also fails the test.
TEST(PzumRootOption, RefusesARootOthersCanWrite) {
    pzum_box box;
    ASSERT_EQ(::chmod(box.real("/var").c_str(), 0777), 0);
    const run_result r = box.run({"--root", box.root(), "recover"}, without_variable());
    EXPECT_EQ(r.status, 3) << show(r);
    EXPECT_EQ(r.err, "pzum: " + box.real("/var") +
                         " can be written by other users; refusing to work on a system root "
                         "that another user can change (--image: it is an image of your own)\n");
}

TEST(PzumRootOption, NeedsADirectory) {
    pzum_box box;
    // ZUM_SYSROOT is set to a usable sandbox here. The empty value must still be a usage error and
    // not quietly fall back to the variable, which would let list succeed.
    const run_result r = box.run({"--root=", "list"});
    EXPECT_EQ(r.status, 2) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: --root needs a directory\n")) << show(r);
}

TEST(PzumRootOption, APrivilegedRunForAnotherUserSaysTheVariableIsIgnored) {
    // The run below is expected to disregard the sandbox, so a configuration of the machine's own
    // could change its result.
    if (fs::exists("/etc/zum.conf")) GTEST_SKIP() << "this machine has a real /etc/zum.conf";
    pzum_box box;
    run_opts o;
    o.env = {"SUDO_UID=1000"};
    const run_result r = box.run({"list"}, o);
    if (::geteuid() != 0) GTEST_SKIP() << "only root believes SUDO_UID";
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(r.err, "pzum: ZUM_SYSROOT is ignored when pzum runs with privileges for another "
                     "user (sudo, pkexec); give --root DIR to work on that system root\n");
    EXPECT_EQ(r.out, "");
    // The option is the caller's explicit word and is kept.
    const run_result with_option = box.run({"--root", box.root(), "list"}, o);
    EXPECT_EQ(with_option.status, 0) << show(with_option);
}

// A root the asking user owns could name the signers and scripts root then trusts and runs:
// for another user's request it stays refused, --image or not.
TEST(PzumRootOption, AnotherUsersOwnRootIsRefusedEvenAsAnImage) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root believes SUDO_UID";
    pzum_box box;
    // The owner becomes uid 1000, the same user that SUDO_UID names below; a group of -1 leaves
    // the group as it is.
    ASSERT_EQ(::chown(box.real(ZUM_INVENTORY_ROOT).c_str(), 1000, static_cast<gid_t>(-1)), 0);
    run_opts o;
    o.env = {"SUDO_UID=1000"};
    const run_result as_image = box.run({"--root", box.root(), "--image", "recover"}, o);
    EXPECT_EQ(as_image.status, 3) << show(as_image);
    EXPECT_EQ(as_image.err, "pzum: --image is refused when pzum runs with privileges for "
                            "another user (sudo, pkexec)\n");
    // The refusal has to come before pzum takes the inventory's lock, so not even the lock file
    // may have been created.
    EXPECT_FALSE(fs::exists(box.inventory() + "/lock"));
    // Root's own request may still call it an image.
    const run_result own = box.run({"--root", box.root(), "--image", "recover"});
    // The directory still belongs to uid 1000 in this run. Only SUDO_UID is gone, so the changed
    // answer comes from who is asking and not from the state of the root.
    EXPECT_EQ(own.status, 0) << show(own);
}

TEST(PzumLockHolder, TheBusyMessageNamesTheHoldingProcess) {
    pzum_box box;
    // The lock is taken by the test process itself, so the holder that pzum must report is this
    // process, with its pid and the name from own_comm.
    ASSERT_TRUE(box.lock());
    const run_result r = box.run({"recover"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: the package inventory " + box.inventory() +
                                    " is in use by another program; try again when it has "
                                    "finished\npzum: it is held by process " +
                                    std::to_string(::getpid()) + " (" + own_comm() + ")\n"))
        << show(r);
}

TEST(PzumLockHolder, WaitGivesUpWhenTheLockStaysHeld) {
    pzum_box box;
    ASSERT_TRUE(box.lock());
    const run_result r = box.run({"--wait", "1", "recover"});
    EXPECT_EQ(r.status, 1) << show(r);
    // The notice about waiting goes to standard output, while the final refusal goes to standard
    // error.
    EXPECT_TRUE(contains(r.out, "pzum: waiting up to 1 seconds for the package inventory " +
                                    box.inventory() + ", held by process " +
                                    std::to_string(::getpid())))
        << show(r);
    EXPECT_TRUE(contains(r.err, " is in use by another program; try again when it has finished\n"))
        << show(r);
}

// The 500 milliseconds need not be exact: a child that starts later finds the lock free and also
// exits with 0. The limit of 120 seconds stays below the 300 after which the fixture kills the
// child. The thread uses box, so it is joined before box goes out of scope.
TEST(PzumLockHolder, WaitTakesTheLockOnceItIsGivenUp) {
    pzum_box box;
    ASSERT_TRUE(box.lock());
    // Let go while pzum waits (it waits far longer than this).
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        zum_unlock(box.handle());
    });
    const run_result r = box.run({"--wait", "120", "recover"});
    release.join();
    EXPECT_EQ(r.status, 0) << show(r);
}

TEST(PzumLockHolder, WaitNeedsSeconds) {
    pzum_box box;
    // Nobody holds the lock, so status 2 can only come from reading the option. The value "-1"
    // must be judged as the argument of --wait, and the empty string arrives as an argument of its
    // own.
    for (const char *bad : {"soon", "-1", ""}) {
        const run_result r = box.run({"--wait", bad, "recover"});
        EXPECT_EQ(r.status, 2) << bad << show(r);
    }
}

// One run of PzumColour. The name becomes the end of the test's name, so it must be unique and
// made of letters, digits and underscores; coloured says whether escape sequences are expected on
// standard error.
struct colour_case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool coloured;
};

class PzumColour : public ::testing::TestWithParam<colour_case> {};

TEST_P(PzumColour, FollowsTheOptionAndNeverColoursAPipeByItself) {
    const colour_case &c = GetParam();
    pzum_box box;
    // Holding the lock makes recover fail with a known message, which gives every case the same
    // error line to inspect. The child writes to pipes, so it never sees a terminal.
    ASSERT_TRUE(box.lock());
    run_opts o;
    o.env = c.env;
    std::vector<std::string> args = c.args;
    args.push_back("recover");
    const run_result r = box.run(args, o);
    EXPECT_EQ(r.status, 1) << show(r);
    const std::string busy = "the package inventory " + box.inventory() + " is in use";
    if (c.coloured) {
        // Bold red starts before the prefix and is reset right after it, so the message itself
        // stays uncoloured. In the other branch a single escape byte anywhere on standard error is
        // a failure.
        EXPECT_TRUE(contains(r.err, "\033[1;31mpzum:\033[0m " + busy)) << show(r);
    } else {
        EXPECT_EQ(r.err.find('\033'), std::string::npos) << show(r);
        EXPECT_TRUE(contains(r.err, "pzum: " + busy)) << show(r);
    }
}

// The prefix puts these tests in the suite Cases/PzumColour, apart from the plain PzumColour test
// below.
INSTANTIATE_TEST_SUITE_P(
    Cases, PzumColour,
    ::testing::Values(colour_case{"AutoOnAPipe", {}, {}, false},
                      colour_case{"Always", {"--color=always"}, {}, true},
                      colour_case{
                          "AlwaysBeatsNoColor", {"--color", "always"}, {"NO_COLOR=1"}, true},
                      colour_case{"Never", {"--color=never"}, {"TERM=xterm"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PzumColour, AStatusLineHasABoldPrefix) {
    pzum_box box;
    const run_result r = box.run({"--color=always", "--dry-run", "cleanup"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "\033[1mpzum:\033[0m ")) << show(r);
    EXPECT_EQ(box.run({"--color=sometimes", "list"}).status, 2);
}

} // namespace
} // namespace zumtest
