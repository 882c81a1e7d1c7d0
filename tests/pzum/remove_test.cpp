// pzum remove, with and without the dependencies only the package needed.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Removes packages from a box where app was installed by request and base came in only as its
// dependency, then checks the installed names, the files on disk and the messages. Each test
// starts again from that pair, because GoogleTest builds a new fixture object per test. The
// outcomes turn on the dependency: base can go with app or stay behind, but cannot go while app
// still needs it.
class PzumRemove : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "base", .data = {{"/usr/lib/base.so.txt", "base"}}});
        box.build({.name = "app",
                   .depends = {"base"},
                   .data = {{"/usr/bin/app", "#app\n", 0755}},
                   .conf = {{"/etc/app.conf", "setting=1\n"}}});
        box.index();
        // Only app is named; the tests rely on base being pulled in through depends.
        ASSERT_EQ(box.run({"install", "app"}).status, 0);
        ASSERT_TRUE(box.exists("/usr/bin/app"));
    }
    pzum_box box;
};

TEST_F(PzumRemove, TakesAlongWhatOnlyItNeeded) {
    const run_result r = box.run({"remove", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_FALSE(box.exists("/usr/bin/app"));
    EXPECT_FALSE(box.exists("/usr/lib/base.so.txt"));
    // Configuration stays with the system.
    EXPECT_TRUE(box.exists("/etc/app.conf"));
    EXPECT_TRUE(contains(r.out, "pzum: removed app 1.0\n")) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: removing app ")) << show(r);
}

TEST_F(PzumRemove, OnlyLeavesTheDependencies) {
    const run_result r = box.run({"remove", "--only", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    // base stays although nothing depends on it any more.
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"base"});
    EXPECT_TRUE(box.exists("/usr/lib/base.so.txt"));
}

TEST_F(PzumRemove, RefusesWhatAnotherPackageNeeds) {
    const run_result r = box.run({"remove", "base"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: base cannot be deleted, app depends on it\n")) << show(r);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The comparison is ordered, so app must come before base.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));
}

TEST_F(PzumRemove, PassesOverWhatWasRemovedAlready) {
    // base is needed only by app, named in the same request: it goes along with app.
    const run_result r = box.run({"remove", "base", "app"});
    // base is named first, yet the request is not refused as it is when base stands alone.
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_TRUE(contains(r.out, "pzum: base was removed earlier in this request\n")) << show(r);
}

TEST_F(PzumRemove, DryRunListsTheRemovals) {
    const run_result r = box.run({"--dry-run", "remove", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "delete")) << show(r);
    // Without --dry-run the same request empties this list, as the first test shows.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));
}

} // namespace
} // namespace zumtest
