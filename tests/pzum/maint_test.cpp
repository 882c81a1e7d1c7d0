// pzum refresh, cleanup and check.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

TEST(PzumRefresh, BringsNewPackagesIntoTheCatalogue) {
    pzum_box box;
    box.build({.name = "first"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    // The cache now answers; a package added afterwards shows only after a refresh.
    box.build({.name = "second"});
    // Without this second index the later refresh would find nothing new, and the last check would
    // fail.
    box.index();
    run_result before = box.run({"list", "--available"});
    ASSERT_EQ(before.status, 0) << show(before);
    EXPECT_FALSE(contains(before.out, "second")) << show(before);

    const run_result r = box.run({"refresh"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: catalogue refreshed\n")) << show(r);
    run_result after = box.run({"list", "--available"});
    EXPECT_TRUE(contains(after.out, "second")) << show(after);
}

// Each test starts with three leftovers, one each under installed, fileindex and stagearea, and
// two names that only look like leftovers.
class PzumCleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        // This leftover is a directory with a file in it, so removing it has to take its contents
        // too. The one under fileindex is a plain file.
        fs::create_directories(box.inventory() + "/installed/.gone.old");
        write(box.inventory() + "/installed/.gone.old/desc.txt", "x");
        write(box.inventory() + "/fileindex/.gone.old", "/usr/bin/gone\n");
        write(box.inventory() + "/stagearea/gone_x86_64_1.0.zuk", "zuk");
        // Not leftovers: no leading dot, or more after ".old".
        fs::create_directories(box.inventory() + "/installed/kept.old");
        write(box.inventory() + "/fileindex/.kept.older", "");
    }
    static void write(const std::string &path, const std::string &text) {
        sandbox::write(path, text);
    }
    // The path is appended to the inventory directory as it stands, so rel must begin with a
    // slash.
    bool there(const std::string &rel) const { return fs::exists(box.inventory() + rel); }
    pzum_box box;
};

TEST_F(PzumCleanup, YesRemovesEveryLeftover) {
    const run_result r = box.run({"--yes", "cleanup"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The three are the two .gone.old entries and the staged package file; the two similar names
    // are not counted.
    EXPECT_TRUE(contains(r.out, "pzum: cleanup removed 3 leftovers\n")) << show(r);
    EXPECT_FALSE(there("/installed/.gone.old"));
    EXPECT_FALSE(there("/fileindex/.gone.old"));
    EXPECT_FALSE(there("/stagearea/gone_x86_64_1.0.zuk"));
    EXPECT_TRUE(there("/installed/kept.old"));
    EXPECT_TRUE(there("/fileindex/.kept.older"));
}

TEST_F(PzumCleanup, AnswersComeFromStandardInput) {
    // Keep the first, then end of input: the rest take the default, delete.
    const run_result r = box.run({"cleanup"}, with_input("k\n"));
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(there("/installed/.gone.old"));
    EXPECT_FALSE(there("/fileindex/.gone.old"));
    EXPECT_FALSE(there("/stagearea/gone_x86_64_1.0.zuk"));
    EXPECT_TRUE(contains(r.out, "pzum: cleanup removed 2 leftovers\n")) << show(r);
}

TEST_F(PzumCleanup, AbortFails) {
    // The abort comes at the first question, so the first leftover must still be there, and the
    // command reports failure.
    const run_result r = box.run({"cleanup"}, with_input("a\n"));
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(there("/installed/.gone.old"));
}

TEST_F(PzumCleanup, DryRunOnlyCounts) {
    const run_result r = box.run({"--dry-run", "cleanup"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The count matches that of a real cleanup, but the line says found, not removed.
    EXPECT_TRUE(contains(r.out, "pzum: cleanup found 3 leftovers\n")) << show(r);
    EXPECT_TRUE(there("/installed/.gone.old"));
    EXPECT_TRUE(there("/stagearea/gone_x86_64_1.0.zuk"));
}

TEST(PzumCheck, FindsAndOnRequestRemovesInvalidEntries) {
    pzum_box box;
    box.build({.name = "lib"});
    box.build({.name = "app", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // With --only, app goes and lib stays, so lib's record still names app as the package it was
    // installed for. That is the stale dependency record.
    ASSERT_EQ(box.run({"remove", "--only", "app"}).status, 0);
    // An empty directory holds no package record, which makes it the one invalid entry.
    fs::create_directories(box.inventory() + "/installed/bogus");

    // Here --yes takes the default answer, which for an invalid directory is to keep it, whereas
    // the default in cleanup is to delete.
    const run_result r = box.run({"--yes", "check"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "bogus is not a valid package dir")) << show(r);
    EXPECT_TRUE(contains(r.out, "lib was installed as a dependency of app, but app is no longer "
                                "installed"))
        << show(r);
    EXPECT_TRUE(contains(
        r.out, "pzum: check found 1 invalid package directory and 1 stale dependency record\n"))
        << show(r);
    EXPECT_TRUE(fs::exists(box.inventory() + "/installed/bogus")); // the default keeps it

    // Deleting takes an explicit d.
    const run_result del = box.run({"check"}, with_input("d\n"));
    ASSERT_EQ(del.status, 0) << show(del);
    EXPECT_FALSE(fs::exists(box.inventory() + "/installed/bogus"));
    // The stale record concerned only why lib was installed, so lib itself must survive both
    // checks.
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"lib"});
}

} // namespace
} // namespace zumtest
