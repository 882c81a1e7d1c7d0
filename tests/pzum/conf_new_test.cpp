// Configuration files through pzum: an upgrade that keeps the file the user edited says
// where the new version went, check lists such new versions, and remove --purge takes the
// configuration files along while a plain removal leaves them.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Each test starts with app 1.0 and its dependency base installed, /etc/app.conf edited, and app
// 2.0 in the catalogue but not yet installed.
class PzumConfNew : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "base", .conf = {{"/etc/base.conf", "base=1\n"}}});
        box.build(app("1.0", "1"));
        box.index();
        ASSERT_EQ(box.run({"install", "app"}).status, 0);
        // The edit has to come after the installation and differ from both packaged texts,
        // "setting=1" and "setting=2"; that is how the tests can tell whose version ended up in
        // the file.
        box.put("/etc/app.conf", "setting=mine\n");
        // Version 2.0 is built only now, so that the installation above could find nothing newer
        // than 1.0.
        box.build(app("2.0", "2"));
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    // The text n goes into each file of the package, so both configuration files change between
    // versions and an upgrade has something to decide for each: n = "2" gives "setting=2" and
    // "other=2".
    static pkg_recipe app(const std::string &version, const std::string &n) {
        return {.name = "app",
                .version = version,
                .depends = {"base"},
                .data = {{"/usr/bin/app", "#app " + n + "\n", 0755}},
                .conf = {{"/etc/app.conf", "setting=" + n + "\n"},
                         {"/etc/app-other.conf", "other=" + n + "\n"}}};
    }
    pzum_box box;
};

TEST_F(PzumConfNew, UpgradeSaysWhereTheNewVersionWentAndCheckListsIt) {
    // An edited file alone is no reason for the message; it should appear only once an upgrade has
    // put a new version beside it.
    const run_result before = box.run({"check"});
    ASSERT_EQ(before.status, 0) << show(before);
    EXPECT_FALSE(contains(before.out, "waits in")) << show(before);

    const run_result r = box.run({"upgrade", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(
        r.out, "pzum: kept your edited /etc/app.conf; the new version is /etc/app.conf.zum-new\n"))
        << show(r);
    // This file was never edited, so the upgrade replaces it in place, without a message and
    // without a .zum-new copy.
    EXPECT_FALSE(contains(r.out, "kept your edited /etc/app-other.conf")) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: updated app 2.0\n")) << show(r);
    EXPECT_EQ(box.content("/etc/app.conf"), "setting=mine\n");
    EXPECT_EQ(box.content("/etc/app.conf.zum-new"), "setting=2\n");
    EXPECT_EQ(box.content("/etc/app-other.conf"), "other=2\n");
    EXPECT_FALSE(box.exists("/etc/app-other.conf.zum-new"));

    const run_result check = box.run({"check"});
    ASSERT_EQ(check.status, 0) << show(check);
    EXPECT_TRUE(contains(check.out, "pzum: app: the new version of your edited /etc/app.conf "
                                    "waits in /etc/app.conf.zum-new\n"))
        << show(check);
    // The waiting file is only a notice: it is counted neither as an invalid directory nor as a
    // stale record, and check still exits with 0.
    EXPECT_TRUE(contains(check.out,
                         "pzum: check found 0 invalid package directories and 0 stale dependency "
                         "records\n"))
        << show(check);

    // The marks of files and the verdict of verify stay as they were.
    const run_result files = box.run({"files", "app"});
    EXPECT_TRUE(contains(files.out, "/etc/app.conf (configuration)\n")) << show(files);
    const run_result verify = box.run({"verify", "app"});
    // Both streams are searched and the exit status is left open, so the test depends on the
    // wording alone.
    EXPECT_TRUE(contains(verify.out + verify.err, "edited configuration file")) << show(verify);
}

TEST_F(PzumConfNew, PlainRemovalKeepsConfigurationFiles) {
    // The upgrade comes first so that a .zum-new file exists and its fate in the removal can be
    // checked too.
    ASSERT_EQ(box.run({"upgrade", "app"}).status, 0);
    const run_result r = box.run({"remove", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    // base was installed only for app, so it leaves along with it, yet its configuration file must
    // stay as well.
    EXPECT_TRUE(box.installed_names().empty());
    for (const char *kept : {"/etc/app.conf", "/etc/app.conf.zum-new", "/etc/base.conf"})
        EXPECT_TRUE(box.exists(kept)) << kept;
}

TEST_F(PzumConfNew, PurgeTakesConfigurationFilesOfEveryPackageRemoved) {
    ASSERT_EQ(box.run({"upgrade", "app"}).status, 0);
    const run_result r = box.run({"remove", "--purge", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_TRUE(contains(r.out, "pzum: removed app 2.0\n")) << show(r);
    // The list covers the edited file, the new version beside it, the file never edited, and
    // /etc/base.conf, whose package was not named but went along as a dependency.
    for (const char *gone : {"/usr/bin/app", "/etc/app.conf", "/etc/app.conf.zum-new",
                             "/etc/app-other.conf", "/etc/base.conf"})
        EXPECT_FALSE(box.exists(gone)) << gone;
}

TEST_F(PzumConfNew, PurgeOfAPackageNotInstalledChangesNothing) {
    const run_result r = box.run({"remove", "--purge", "nosuch"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: nosuch is not installed\n")) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "base"}));
    // Comparing the content, and not just the presence of the file, shows that the edit survived
    // the refused request.
    EXPECT_EQ(box.content("/etc/app.conf"), "setting=mine\n");
    EXPECT_TRUE(box.exists("/etc/base.conf"));
}

} // namespace
} // namespace zumtest
