// The sweep's judgement of a recovered root, on states made by hand: each kind of damage it
// exists to find must fail, and each state a correct recovery may leave must pass.
#include <gtest/gtest.h>

#include <functional>

#include "crash/verdict.h"

namespace crash {
namespace {

// The mode takes part in node comparison, so two files with the same text still differ when one is
// 0644 and the other 0755.
node file(const std::string &text, mode_t mode = 0644) {
    return {'f', mode, text};
}
node dir() {
    return {'d', 0755, ""};
}
// A link carries mode 0 and keeps its target in data, so two links are equal when their target
// texts are.
node link_to(const std::string &target) {
    return {'l', 0, target};
}

const char *kRegB = "/var/lib/zum/installed/b/desc.txt";
const char *kRegA = "/var/lib/zum/installed/a/desc.txt";

// An install of a, which needs b: b goes in first.
struct install_states {
    scenario sc;
    snapshot before;
    snapshot after;
    snapshot b_done; // b installed, a not (yet, or rolled back)

    // The states build on each other by copying: b_done is before plus what b brings, and after is
    // b_done plus what a brings. A path added to an earlier state therefore reaches the later ones
    // unless it is overwritten there.
    install_states() {
        sc.name = "install";
        // The order is that of the install, dependency first. The removal test below picks a as
        // packages[1], so it relies on this order too.
        sc.packages = {
            {"b", {"/usr/lib/b/b0.txt"}},
            {"a", {"/usr/share/a/f0.txt", "/usr/share/a/replaced.txt", "/usr/bin/a-link"}}};
        before = {{"/", dir()},
                  {"/usr", dir()},
                  {"/usr/share/a", dir()},
                  {"/usr/share/a/replaced.txt", file("unowned\n")},
                  {"/var/lib/zum/installed", dir()},
                  {"/var/lib/zum/stagearea", dir()}};
        b_done = before;
        b_done["/usr/lib"] = dir();
        b_done["/usr/lib/b"] = dir();
        b_done["/usr/lib/b/b0.txt"] = file("b0\n");
        b_done["/var/lib/zum/installed/b"] = dir();
        b_done[kRegB] = file("ezukName: b\n");
        // The downloaded package of b stays in the stage area in both b_done and after, so an
        // entry there is not by itself a fault.
        b_done["/var/lib/zum/stagearea/b_x86_64_1.0.zuk"] = file("package b");
        after = b_done;
        // Mode 0755 differs from the default of file(), which is what lets ModeNotApplied use the
        // right content with 0644 and still be wrong.
        after["/usr/share/a/f0.txt"] = file("a0\n", 0755);
        // This is the one path that before and after both hold with different content. A rollback
        // has to bring the old text back here, where for a's other files it has to remove them.
        after["/usr/share/a/replaced.txt"] = file("shipped by a\n");
        after["/usr/bin"] = dir();
        after["/usr/bin/a-link"] = link_to("../share/a/f0.txt");
        after["/var/lib/zum/installed/a"] = dir();
        after[kRegA] = file("ezukName: a\n");
        after["/var/lib/zum/fileindex/a"] = file("/usr/share/a/f0.txt\n");
        after["/var/lib/zum/install.log"] = file("installed b\ninstalled a\n");
    }
};

struct verdict_case {
    const char *title;
    // Any text other than "before" and "after" selects b_done in the test body.
    const char *start; // "before", "b_done" or "after"
    std::function<void(snapshot &)> change;
    outcome how;
    const char *kind; // "" when the state must pass
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// verdict_case. Without it a failure would print the raw bytes of the case.
void PrintTo(const verdict_case &c, std::ostream *os) {
    *os << c.title;
}

class Verdict : public ::testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, JudgesTheRecoveredRoot) {
    const verdict_case &c = GetParam();
    // The states are built anew for each case, so no change made by one case reaches another.
    install_states s;
    const std::string start = c.start;
    // A copy is changed, since ref below points at the originals in s and they must stay the true
    // before and after.
    snapshot now = start == "before" ? s.before : start == "after" ? s.after : s.b_done;
    // A nullptr in the table becomes an empty std::function, and calling that would throw.
    if (c.change) c.change(now);
    const reference ref{&s.sc, &s.before, &s.after};
    const problem p = judge(ref, now, c.how);
    EXPECT_EQ(p.kind, c.kind) << p.detail;
    // A problem and its detail come together: a passing state must have no detail, and a failing
    // one must have some.
    EXPECT_EQ(p.detail.empty(), !p) << p.kind;
}

// The kind is compared as exact text, so rewording a message in the judge means changing it here
// as well. Titles become test names, so they must be unique and hold only letters, digits and
// underscores.
const verdict_case kCases[] = {
    {"NothingDoneAfterAKill", "before", nullptr, outcome::killed, ""},
    {"AllDoneAfterAKill", "after", nullptr, outcome::killed, ""},
    {"DependencyDoneMainRolledBack", "b_done", nullptr, outcome::killed, ""},
    {"DependencyDoneMainFailed", "b_done", nullptr, outcome::failed, ""},
    {"NothingDoneAfterAFailure", "before", nullptr, outcome::failed, ""},
    {"AllDoneAfterSuccess", "after", nullptr, outcome::succeeded, ""},
    {"ActionLogAndDirectoriesLeftByARollback", "b_done",
     [](snapshot &n) {
         // This log text matches neither state, as b_done has no log and after's log names both
         // packages. It must pass all the same, because the log is not held to the two states.
         n["/var/lib/zum/install.log"] = file("installed b\n");
         n["/usr/bin"] = dir();
     },
     outcome::killed, ""},
    {"PackageFileLeftInTheStageArea", "b_done",
     [](snapshot &n) { n["/var/lib/zum/stagearea/a_x86_64_1.0.zuk"] = file("part of a"); },
     outcome::killed, ""},
    {"HalfWrittenFile", "after", [](snapshot &n) { n["/usr/share/a/f0.txt"] = file("a"); },
     outcome::killed, "a path in neither state"},
    {"ModeNotApplied", "after", [](snapshot &n) { n["/usr/share/a/f0.txt"] = file("a0\n", 0644); },
     outcome::killed, "a path in neither state"},
    {"TemporaryEntryLeft", "b_done",
     [](snapshot &n) { n["/var/lib/zum/installed/.a.new"] = dir(); }, outcome::killed,
     "a path in neither state"},
    {"RegisteredWithAFileMissing", "after", [](snapshot &n) { n.erase("/usr/share/a/f0.txt"); },
     outcome::killed, "a package not wholly on the side of its registration"},
    {"RolledBackButTheLinkLeft", "b_done",
     [](snapshot &n) { n["/usr/bin/a-link"] = link_to("../share/a/f0.txt"); }, outcome::killed,
     "a package not wholly on the side of its registration"},
    {"RolledBackButTheReplacedFileNotRestored", "b_done",
     [](snapshot &n) { n["/usr/share/a/replaced.txt"] = file("shipped by a\n"); }, outcome::failed,
     "a package not wholly on the side of its registration"},
    {"MainDoneWithoutItsDependency", "after",
     [](snapshot &n) {
         // Both the file and the registration of b go, so b is wholly undone and a wholly done.
         // Erasing just one of them would leave b itself split, which is another kind of failure.
         n.erase("/usr/lib/b/b0.txt");
         n.erase(kRegB);
     },
     outcome::killed, "packages done out of order"},
    {"SuccessThatLeftTheBeforeState", "before", nullptr, outcome::succeeded,
     "success without the after-state"},
    {"SuccessThatLeftAFileBehind", "after",
     [](snapshot &n) { n["/usr/share/a/replaced.txt"] = file("unowned\n"); }, outcome::succeeded,
     "success without the after-state"},
    {"FailureReportedForACompletedCommand", "after", nullptr, outcome::failed,
     "failure reported for a completed command"},
    {"JournalLeftInTheStageArea", "after",
     [](snapshot &n) { n["/var/lib/zum/stagearea/.intent"] = file("txn install a\n"); },
     outcome::killed, "a stage area not clean"},
    {"StageDirectoryLeft", "b_done",
     [](snapshot &n) { n["/var/lib/zum/stagearea/a_x86_64_1.0"] = dir(); }, outcome::killed,
     "a stage area not clean"},
};

INSTANTIATE_TEST_SUITE_P(States, Verdict, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.title); });

TEST(VerdictChange, FindsTheFirstChangedPathButNotTheLock) {
    // The lock goes from "12\n" to "13\n" and must not count as a change.
    const snapshot a = {{"/etc/a.conf", file("x\n")}, {"/var/lib/zum/lock", file("12\n")}};
    snapshot b = a;
    b["/var/lib/zum/lock"] = file("13\n");
    EXPECT_EQ(first_change(a, b), "");
    b["/etc/a.conf"] = file("y\n");
    // Both sides read the same because "x\n" and "y\n" are 2 bytes each with one mode. The change
    // must thus be found by comparing content, not descriptions.
    EXPECT_EQ(first_change(a, b), "/etc/a.conf: file 0644, 2 bytes, then file 0644, 2 bytes");
    // A path gone from the second state must be reported too, so a walk over the paths of b alone
    // would not do.
    b.erase("/etc/a.conf");
    EXPECT_EQ(first_change(a, b), "/etc/a.conf: file 0644, 2 bytes, then absent");
}

} // namespace
} // namespace crash

namespace crash {
namespace {

// What a transaction reports and goes on from is told apart, and only that: the one path
// whose call was made to fail, in a command that succeeded.
TEST(VerdictByDesign, AFailedCallTheCommandWentOnFrom) {
    struct row {
        const char *title;
        const char *failed_path;
        bool by_design;
    };
    // A failed call on a directory excuses what lies below it: /usr/share covers
    // /usr/share/a/replaced.txt. An empty path stands for no failed call and excuses nothing.
    const row rows[] = {{"the path that failed", "/usr/share/a/replaced.txt", true},
                        {"a directory above it", "/usr/share", true},
                        {"another path", "/usr/share/a/f0.txt", false},
                        {"no call failed (a kill)", "", false}};
    install_states s;
    const reference ref{&s.sc, &s.before, &s.after};
    snapshot now = s.after;
    // With success reported, the old content here makes judge() find "success without the
    // after-state", which is the problem handed on in each row.
    now["/usr/share/a/replaced.txt"] = file("unowned\n");
    for (const row &r : rows) {
        const problem p = went_on_past(ref, now, outcome::succeeded, r.failed_path,
                                       judge(ref, now, outcome::succeeded));
        // Even an excused problem stays a problem; by_design marks it but does not clear it.
        EXPECT_TRUE(p) << r.title;
        EXPECT_EQ(p.by_design, r.by_design) << r.title;
    }
    // A command that reported failure is judged as it was.
    const problem failed = went_on_past(ref, s.after, outcome::failed, "/usr/share/a/replaced.txt",
                                        judge(ref, s.after, outcome::failed));
    EXPECT_FALSE(failed.by_design);
}

// A removal that could not remove a file and went on keeps the directories above it as
// they were; any other directory left is a failure.
TEST(VerdictByDesign, TheDirectoriesAboveWhatARemovalLeft) {
    install_states s;
    scenario rm = s.sc;
    // Just a is removed, so b belongs to both the start and the end of this command.
    rm.packages = {s.sc.packages[1]};
    snapshot after = s.after;
    for (const char *gone :
         {"/usr/bin/a-link", "/usr/bin", "/usr/share/a/f0.txt", "/usr/share/a/replaced.txt",
          "/usr/share/a", "/var/lib/zum/installed/a", kRegA, "/var/lib/zum/fileindex/a"})
        after.erase(gone);
    // The installed state serves as the before-state here, and the stripped copy as the
    // after-state.
    const reference ref{&rm, &s.after, &after};
    snapshot now = after;
    // The directory cannot go while the link is in it, so the one failed unlink accounts for both
    // entries.
    now["/usr/bin"] = dir();
    now["/usr/bin/a-link"] = s.after["/usr/bin/a-link"];
    const problem kept = went_on_past(ref, now, outcome::succeeded, "/usr/bin/a-link",
                                      judge(ref, now, outcome::succeeded));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(kept.by_design) << kept.detail;

    // This directory is not above /usr/bin/a-link, so the failed call does not explain it, and one
    // such leftover takes the excuse from the whole result.
    now["/usr/share/a"] = dir();
    const problem more = went_on_past(ref, now, outcome::succeeded, "/usr/bin/a-link",
                                      judge(ref, now, outcome::succeeded));
    EXPECT_TRUE(more);
    EXPECT_FALSE(more.by_design) << more.detail;
}

// A stale dependency record passes only for a package of the request installed for one that
// is not installed; anything else `pzum check` finds stays a failure.
TEST(VerdictByDesign, ADependencyLeftForAPackageRolledBack) {
    install_states s;
    const reference ref{&s.sc, &s.before, &s.after};
    const std::string stale = "b was installed as a dependency of a, but a is no longer installed\n"
                              "pzum: check found 0 invalid package directories and 1 stale "
                              "dependency record\n";
    // In b_done b is registered and a is not, which is exactly what the record says.
    EXPECT_TRUE(only_dependencies_left(ref, s.b_done, stale));
    EXPECT_FALSE(only_dependencies_left(ref, s.after, stale)) << "a is installed";
    EXPECT_FALSE(only_dependencies_left(
        ref, s.b_done,
        "c was installed as a dependency of a, but a is no longer installed\n"
        "pzum: check found 0 invalid package directories and 1 stale dependency record\n"))
        << "c is no package of the request";
    EXPECT_FALSE(only_dependencies_left(
        ref, s.b_done,
        "b was installed as a dependency of a, but a is no longer installed\n"
        "pzum: check found 1 invalid package directories and 1 stale dependency record\n"))
        << "an invalid directory";
    // With no stale record there is nothing to excuse, so the answer is false and not a pass by
    // default.
    EXPECT_FALSE(only_dependencies_left(
        ref, s.b_done,
        "pzum: check found 0 invalid package directories and 0 stale dependency records\n"));
}

} // namespace
} // namespace crash
