// hold and unhold: a held package is passed over by an upgrade of everything, refused by a
// named upgrade, left behind by a removal that would take it along as a dependency, and
// shown by list, info and their JSON.
#include <filesystem>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Runs the real hold and unhold commands in a fresh pzum_box for each test, checking both what is
// printed and what is left on disk. Each test starts with install_app_and_lib, which brings lib in
// only as a dependency of app, and then puts a hold on lib. The two upgrade tests call
// offer_version_two after the hold, so that there is an update to pass over or refuse. The hold
// itself is looked up as a file named held in the package's directory under installed, so a test
// need not rely on pzum's own report of it.
bool held_on_disk(const pzum_box &box, const std::string &name) {
    return std::filesystem::exists(box.real("/var/lib/zum/installed/" + name + "/held"));
}

// app 1.0 needs lib 1.0; both have a 2.0 in the catalogue afterwards.
void install_app_and_lib(pzum_box &box) {
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib 1"}}});
    box.build({.name = "app", .depends = {"lib"}});
    box.index();
    // Only app is named, so lib is recorded as a dependency, which the removal test relies on.
    // ASSERT_EQ returns without a value on failure, so this helper has to stay void.
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
}

void offer_version_two(pzum_box &box) {
    // The file's text changes with the version, so a test can tell whose files are on disk as well
    // as which version is recorded.
    box.build({.name = "lib", .version = "2.0", .data = {{"/usr/lib/lib.txt", "lib 2"}}});
    // The dependency names lib without a version, so app 2.0 can go in while lib stays held at
    // 1.0.
    box.build({.name = "app", .version = "2.0", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
}

TEST(PzumHold, UpgradeOfEverythingPassesOverAHeldPackageAndSaysSo) {
    pzum_box box;
    install_app_and_lib(box);
    const run_result h = box.run({"hold", "lib"});
    ASSERT_EQ(h.status, 0) << show(h);
    EXPECT_TRUE(contains(h.out, "pzum: lib is held")) << show(h);
    EXPECT_TRUE(held_on_disk(box, "lib"));
    offer_version_two(box);

    const run_result r = box.run({"upgrade"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The heading and lib's line are matched as one text, so lib must come directly below the
    // heading, with the installed version first and the offered one second.
    EXPECT_TRUE(contains(r.out, "Held back, not upgraded:\n  lib 1.0 -> 2.0: held\n")) << show(r);
    EXPECT_EQ(box.installed_version("lib"), "1.0");
    EXPECT_EQ(box.installed_version("app"), "2.0");
    EXPECT_EQ(box.content("/usr/lib/lib.txt"), "lib 1");

    // Released, the next upgrade takes it.
    ASSERT_EQ(box.run({"unhold", "lib"}).status, 0);
    EXPECT_FALSE(held_on_disk(box, "lib"));
    const run_result again = box.run({"upgrade"});
    ASSERT_EQ(again.status, 0) << show(again);
    EXPECT_EQ(box.installed_version("lib"), "2.0");
}

TEST(PzumHold, NamedUpgradeOfAHeldPackageIsRefused) {
    pzum_box box;
    install_app_and_lib(box);
    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);
    offer_version_two(box);
    const run_result r = box.run({"upgrade", "lib"});
    // Passing over lib in an upgrade of everything ends with 0 and a note on standard output;
    // asking for it by name ends with 1 and a message on standard error.
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: lib is held, so it is not upgraded")) << show(r);
    EXPECT_EQ(box.installed_version("lib"), "1.0");
}

TEST(PzumHold, RemovalLeavesAHeldDependencyButRemovesItByName) {
    pzum_box box;
    install_app_and_lib(box);
    // Had lib been installed by name, its staying after app is removed would say nothing about the
    // hold.
    ASSERT_EQ(box.record("lib")->install_type, 'D');
    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);
    const run_result r = box.run({"remove", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"lib"}));
    // Nor does autoremove take it.
    const run_result a = box.run({"autoremove"});
    ASSERT_EQ(a.status, 0) << show(a);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"lib"}));
    // Named, it goes, and its hold with it.
    const run_result named = box.run({"remove", "lib"});
    ASSERT_EQ(named.status, 0) << show(named);
    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_FALSE(held_on_disk(box, "lib"));
}

TEST(PzumHold, ReinstallKeepsTheHold) {
    pzum_box box;
    install_app_and_lib(box);
    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);
    const run_result r = box.run({"reinstall", "lib"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(held_on_disk(box, "lib"));
}

TEST(PzumHold, ListInfoAndJsonShowIt) {
    pzum_box box;
    install_app_and_lib(box);
    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);

    const run_result info = box.run({"info", "lib"});
    ASSERT_EQ(info.status, 0) << show(info);
    EXPECT_TRUE(contains(info.out, "\nHeld: yes\n")) << show(info);
    const run_result other = box.run({"info", "app"});
    // The line is left out for a package that is not held, rather than shown with another value.
    EXPECT_FALSE(contains(other.out, "Held:")) << show(other);

    const run_result list = box.run({"list"});
    ASSERT_EQ(list.status, 0) << show(list);
    bool lib_marked = false, app_marked = false;
    for (const std::string &l : run_result::lines(list.out)) {
        // The space after the name keeps a longer name that begins with lib from matching.
        if (l.starts_with("lib ")) lib_marked = contains(l, "1.0 (held)");
        if (l.starts_with("app ")) app_marked = contains(l, "(held)");
    }
    EXPECT_TRUE(lib_marked) << show(list);
    EXPECT_FALSE(app_marked) << show(list);

    const run_result json = box.run({"--format", "json", "list"});
    ASSERT_EQ(json.status, 0) << show(json);
    EXPECT_TRUE(contains(json.out, "\"name\":\"lib\"")) << show(json);
    const std::size_t lib_at = json.out.find("\"name\":\"lib\"");
    const std::size_t app_at = json.out.find("\"name\":\"app\"");
    // With npos as the starting point both searches below would give npos and so compare equal,
    // hence the two assertions first.
    ASSERT_NE(lib_at, std::string::npos);
    ASSERT_NE(app_at, std::string::npos);
    // Each object's held member follows its name.
    EXPECT_EQ(json.out.find("\"held\":", lib_at), json.out.find("\"held\":true", lib_at))
        << show(json);
    // Equal offsets mean that the nearest held member after app's name is the false one. Were it
    // true, the second search would run past it and give a later offset or npos.
    EXPECT_EQ(json.out.find("\"held\":", app_at), json.out.find("\"held\":false", app_at))
        << show(json);

    const run_result ji = box.run({"--format", "json", "info", "lib"});
    ASSERT_EQ(ji.status, 0) << show(ji);
    EXPECT_TRUE(contains(ji.out, "\"held\":true")) << show(ji);
}

TEST(PzumHold, Errors) {
    pzum_box box;
    install_app_and_lib(box);
    const run_result missing = box.run({"hold", "nosuch"});
    EXPECT_EQ(missing.status, 1) << show(missing);
    EXPECT_TRUE(contains(missing.err, "pzum: nosuch is not installed")) << show(missing);

    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);
    const run_result twice = box.run({"hold", "lib"});
    // Holding twice is no error: the status stays 0, a note says so and the file remains.
    EXPECT_EQ(twice.status, 0) << show(twice);
    EXPECT_TRUE(contains(twice.out, "pzum: lib is already held")) << show(twice);
    EXPECT_TRUE(held_on_disk(box, "lib"));

    const run_result not_held = box.run({"unhold", "app"});
    EXPECT_EQ(not_held.status, 0) << show(not_held);
    EXPECT_TRUE(contains(not_held.out, "pzum: app is not held")) << show(not_held);

    const run_result none = box.run({"hold"});
    // A command without a package name ends with 2, apart from the 1 given for a package that is
    // not installed.
    EXPECT_EQ(none.status, 2) << show(none);
    const run_result unhold_missing = box.run({"unhold", "nosuch"});
    EXPECT_EQ(unhold_missing.status, 1) << show(unhold_missing);
}

} // namespace
} // namespace zumtest
