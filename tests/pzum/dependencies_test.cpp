// Dependencies nobody needs: removals planned over the whole request, updates that drop a
// dependency, autoremove, and the install reason (mark, and installing a dependency by name).
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Reads the install reason from the package's record: the tests expect 'D' for a dependency and
// 'X' for a package installed by request. '-' means there is no record, so a missing package fails
// a comparison and does not crash the test.
char install_type(const pzum_box &box, const std::string &name) {
    zu::unique_zui z = box.record(name);
    return z ? z->install_type : '-';
}

// The package a dependency was installed for. A missing record and a record without a head both
// give an empty string, because a null pointer must not reach the std::string constructor.
std::string install_head(const pzum_box &box, const std::string &name) {
    zu::unique_zui z = box.record(name);
    return z && z->install_head ? z->install_head : "";
}

// The demo's web framework: two of its dependencies share a third.
TEST(PzumRemoveSet, SharedDependencyOfDependenciesGoesAlong) {
    pzum_box box;
    box.build({.name = "markupsafe", .data = {{"/usr/lib/markupsafe.py", "m"}}});
    box.build({.name = "jinja2", .depends = {"markupsafe"}});
    box.build({.name = "werkzeug", .depends = {"markupsafe"}});
    box.build({.name = "flask", .depends = {"werkzeug", "jinja2"}});
    // site is in the catalogue but is not installed in this test, so its need for jinja2 must not
    // keep anything.
    box.build({.name = "site", .depends = {"jinja2"}});
    box.index();
    ASSERT_EQ(box.run({"install", "flask"}).status, 0);
    // flask, werkzeug, jinja2 and markupsafe; the later check for an empty list means something
    // only if the dependencies really came along.
    ASSERT_EQ(box.installed_names().size(), 4u);

    // markupsafe has two users, werkzeug and jinja2, and either would keep it if looked at alone.
    // It can go only when the plan sees that both users are leaving with flask.
    const run_result r = box.run({"remove", "flask"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty()) << show(r);
    EXPECT_FALSE(box.exists("/usr/lib/markupsafe.py"));
    // The log line is matched only up to "of", since either werkzeug or jinja2 could rightly be
    // named as the user.
    EXPECT_TRUE(contains(box.action_log(), "deleted markupsafe_x86_64_1.0 as dependency of "))
        << box.action_log();
    EXPECT_TRUE(contains(box.action_log(), "deleted flask_x86_64_1.0 as requested by user"))
        << box.action_log();
}

TEST(PzumRemoveSet, SharedDependencyStaysForAPackageNotNamed) {
    pzum_box box;
    box.build({.name = "markupsafe"});
    box.build({.name = "jinja2", .depends = {"markupsafe"}});
    box.build({.name = "werkzeug", .depends = {"markupsafe"}});
    box.build({.name = "flask", .depends = {"werkzeug", "jinja2"}});
    box.build({.name = "site", .depends = {"jinja2"}});
    box.index();
    // Unlike in the test above, site is installed here and keeps needing jinja2.
    ASSERT_EQ(box.run({"install", "flask", "site"}).status, 0);

    const run_result r = box.run({"remove", "flask"});
    ASSERT_EQ(r.status, 0) << show(r);
    // Of flask's dependencies only werkzeug goes. jinja2 stays for site, and markupsafe stays
    // because jinja2 still needs it, although its other user is gone.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"jinja2", "markupsafe", "site"}))
        << show(r);
    // Named together, nothing is left.
    const run_result both = box.run({"remove", "site", "jinja2"});
    ASSERT_EQ(both.status, 0) << show(both);
    EXPECT_TRUE(box.installed_names().empty()) << show(both);
}

TEST(PzumRemoveSet, NeededOutsideTheRequestBlocksAndChangesNothing) {
    pzum_box box;
    box.build({.name = "lib"});
    box.build({.name = "app", .depends = {"lib"}});
    box.build({.name = "free"});
    box.index();
    ASSERT_EQ(box.run({"install", "app", "free", "lib"}).status, 0);
    // free could be removed without trouble, but it is asked for together with lib, which app
    // needs. One blocked name refuses the whole request, so free has to remain installed too.
    const run_result r = box.run({"remove", "free", "lib"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: lib cannot be deleted, app depends on it\n")) << show(r);
    EXPECT_FALSE(contains(r.err, "free can be deleted")) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "free", "lib"}));
}

// Each test starts with app 1.0 installed by request and base installed only because app needs it.
class PzumDependencies : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "base", .data = {{"/usr/lib/base.txt", "base"}}});
        box.build({.name = "app", .version = "1.0", .depends = {"base"}});
        box.index();
        ASSERT_EQ(box.run({"install", "app"}).status, 0);
        // The tests build on this reason: if base were already explicit, autoremove would leave it
        // alone and the mark tests would start from the wrong state.
        ASSERT_EQ(install_type(box, "base"), 'D');
    }
    pzum_box box;
};

TEST_F(PzumDependencies, UpdateThatDropsADependencyLeavesItForAutoremove) {
    // The new version lists no dependencies, so after the upgrade nothing installed needs base,
    // though it is still recorded as a dependency.
    box.build({.name = "app", .version = "2.0"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result up = box.run({"upgrade", "app"});
    ASSERT_EQ(up.status, 0) << show(up);
    EXPECT_TRUE(contains(up.out, "pzum: app no longer needs base; pzum autoremove removes it\n"))
        << show(up);
    // The upgrade only reports the leftover; removing it is left to a separate command.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));

    const run_result check = box.run({"--yes", "check"});
    EXPECT_EQ(check.status, 0) << show(check);
    EXPECT_TRUE(contains(check.out + check.err, "base was installed as a dependency of app, but "
                                                "app no longer needs it"))
        << show(check);
    // The leftover is counted as one stale record, yet check exits with 0.
    EXPECT_TRUE(contains(check.out, "and 1 stale dependency record\n")) << show(check);

    // The dry run comes before the real one, so both the package and its file can be seen to
    // survive it.
    const run_result dry = box.run({"--dry-run", "autoremove"});
    ASSERT_EQ(dry.status, 0) << show(dry);
    EXPECT_TRUE(contains(dry.out, "pzum: base is no longer needed; it would be removed\n"))
        << show(dry);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));
    EXPECT_TRUE(box.exists("/usr/lib/base.txt"));

    const run_result r = box.run({"autoremove"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: base is no longer needed; removing it\n")) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: removed base 1.0\n")) << show(r);
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"app"});
    EXPECT_FALSE(box.exists("/usr/lib/base.txt"));
    // Nobody named base, but the log treats a package taken by autoremove like one the user asked
    // to remove, not as a dependency of something else.
    EXPECT_TRUE(contains(box.action_log(), "deleted base_x86_64_1.0 as requested by user"))
        << box.action_log();

    const run_result again = box.run({"autoremove"});
    EXPECT_EQ(again.status, 0) << show(again);
    // The whole output is compared, so a second run must print this one message and nothing more.
    EXPECT_EQ(again.out,
              "pzum: nothing to remove: every package installed as a dependency is still "
              "needed\n")
        << show(again);
}

TEST_F(PzumDependencies, AutoremoveLeavesWhatIsNeeded) {
    const run_result r = box.run({"autoremove"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: nothing to remove")) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));
    // autoremove works out its own list and takes no package names; giving one is a usage error
    // with status 2, distinct from the 1 of a failed operation.
    EXPECT_EQ(box.run({"autoremove", "base"}).status, 2);
}

TEST_F(PzumDependencies, RemovalWithOnlyLeavesTheDependencyToAutoremove) {
    // --only keeps the removal from taking base along. That leaves a dependency whose user is no
    // longer installed at all, unlike the upgrade case, where app stayed but stopped needing it.
    ASSERT_EQ(box.run({"remove", "--only", "app"}).status, 0);
    const run_result r = box.run({"autoremove"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty()) << show(r);
}

TEST_F(PzumDependencies, MarkExplicitKeepsItThroughTheRemovalOfItsUser) {
    const run_result r = box.run({"mark", "--explicit", "base"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: base is now marked as explicitly installed\n")) << show(r);
    EXPECT_EQ(install_type(box, "base"), 'X');
    // Marking again is no error; the message says that there was nothing to change.
    const run_result again = box.run({"mark", "--explicit", "base"});
    EXPECT_TRUE(contains(again.out, "pzum: base is already marked as explicitly installed\n"))
        << show(again);
    // In the fixture's state this removal would take base along; the explicit mark is what keeps
    // it.
    ASSERT_EQ(box.run({"remove", "app"}).status, 0);
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"base"});
}

TEST_F(PzumDependencies, MarkDependencyGivesItToAPackageThatNeedsIt) {
    // base begins as a dependency, so it is made explicit first; otherwise the second mark would
    // have nothing to change.
    ASSERT_EQ(box.run({"mark", "--explicit", "base"}).status, 0);
    const run_result r = box.run({"mark", "--dependency", "base"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: base is now marked as a dependency of app\n")) << show(r);
    EXPECT_EQ(install_type(box, "base"), 'D');
    // The command is not told whose dependency base is. It has to find an installed package that
    // needs it, here app, and record that as the head.
    EXPECT_EQ(install_head(box, "base"), "app");
    // The restored reason must also work in practice: base goes along with app again, as if it had
    // never been marked explicit.
    ASSERT_EQ(box.run({"remove", "app"}).status, 0);
    EXPECT_TRUE(box.installed_names().empty());
}

TEST_F(PzumDependencies, MarkDependencyOfWhatNothingNeeds) {
    // Nothing depends on app, so unlike base it becomes a dependency with no head to record.
    const run_result r = box.run({"mark", "--dependency", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: app is now marked as a dependency; nothing installed "
                                "needs it, so pzum autoremove removes it\n"))
        << show(r);
    // The record stays readable: a dependency without a head line was taken for corrupt.
    EXPECT_EQ(install_type(box, "app"), 'D');
    const run_result list = box.run({"list", "--installed"});
    EXPECT_EQ(list.status, 0) << show(list);
    EXPECT_FALSE(contains(list.err, "corrupt")) << show(list);
    EXPECT_TRUE(contains(list.out, "app")) << show(list);
    // A single run has to clear both packages: app goes because nothing needs it, and base because
    // its only user goes with it.
    ASSERT_EQ(box.run({"autoremove"}).status, 0);
    EXPECT_TRUE(box.installed_names().empty());
}

TEST_F(PzumDependencies, MarkErrorsChangeNothing) {
    // The valid name stands first on purpose. If names were handled one by one, base would already
    // be explicit by the time nosuch failed.
    const run_result r = box.run({"mark", "--explicit", "base", "nosuch"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: nosuch is not installed\n")) << show(r);
    EXPECT_EQ(install_type(box, "base"), 'D');
    // Exactly one of the two reasons and at least one package are required; no reason, both
    // reasons and no package each end with status 2.
    EXPECT_EQ(box.run({"mark", "base"}).status, 2);
    EXPECT_EQ(box.run({"mark", "--explicit", "--dependency", "base"}).status, 2);
    EXPECT_EQ(box.run({"mark", "--explicit"}).status, 2);
    const run_result dry = box.run({"--dry-run", "mark", "--explicit", "base"});
    EXPECT_EQ(dry.status, 0) << show(dry);
    EXPECT_TRUE(contains(dry.out, "pzum: base would be marked as explicitly installed\n"))
        << show(dry);
    // The dry run uses the wording "would be marked" and leaves the record as it was.
    EXPECT_EQ(install_type(box, "base"), 'D');
}

TEST_F(PzumDependencies, InstallingAnInstalledDependencyMakesItExplicit) {
    // Nothing needs installing, but asking for base by name is itself a request to keep it, so the
    // command succeeds and changes only the reason in the record.
    const run_result r = box.run({"install", "base"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: base is already installed\n")) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: base was installed as a dependency; it is now marked as "
                                "installed by request\n"))
        << show(r);
    EXPECT_EQ(install_type(box, "base"), 'X');
    // Removing the former user shows that the new reason has effect: base now outlives app.
    ASSERT_EQ(box.run({"remove", "app"}).status, 0);
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"base"});
}

} // namespace
} // namespace zumtest
