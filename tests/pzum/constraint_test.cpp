// Dependencies with version constraints through the real pzum: the version installed for
// one, the reason an unmet one gives, and upgrades that would break one held back.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

TEST(PzumConstraint, InstallTakesAVersionThatMeetsIt) {
    pzum_box box;
    // Two versions of lib are on offer and the newer one breaks lib<2, so simply taking the newest
    // would fail; 1.5 is the only one that fits.
    box.build({.name = "lib", .version = "1.5"});
    box.build({.name = "lib", .version = "2.0"});
    box.build({.name = "app", .depends = {"lib<2"}});
    box.index();
    const run_result r = box.run({"install", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_version("lib"), "1.5");
    // The recipe for app names no version, and a package built that way gets 1.0.
    EXPECT_EQ(box.installed_version("app"), "1.0");
}

TEST(PzumConstraint, UnmetConstraintFailsNamingIt) {
    pzum_box box;
    box.build({.name = "lib", .version = "1.0"});
    box.build({.name = "app", .depends = {"lib>=2"}});
    box.build({.name = "tool", .depends = {"lib>=1.2"}});
    box.index();
    // Nothing is installed yet, so the reason must come from the catalogue: it holds only lib 1.0,
    // and app asks for at least 2.
    const run_result none = box.run({"install", "app"});
    EXPECT_EQ(none.status, 1) << show(none);
    EXPECT_TRUE(contains(none.err, "pzum: app cannot be installed: app needs lib>=2, which no "
                                   "version in the catalogue meets\n"))
        << show(none);
    EXPECT_TRUE(box.installed_names().empty());

    // With lib 1.0 installed, the same kind of failure has to be explained by the installed
    // version and no longer by the catalogue.
    ASSERT_EQ(box.run({"install", "lib"}).status, 0);
    const run_result old = box.run({"install", "tool"});
    EXPECT_EQ(old.status, 1) << show(old);
    EXPECT_TRUE(contains(old.err, "pzum: tool cannot be installed: tool needs lib>=1.2, but lib "
                                  "1.0 is installed\n"))
        << show(old);
    // The refused request leaves lib in place and adds nothing.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"lib"}));
}

TEST(PzumConstraint, UpgradeThatWouldBreakOneIsHeldBack) {
    pzum_box box;
    box.build({.name = "lib", .version = "1.0"});
    box.build({.name = "app", .depends = {"lib<2"}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // lib 2.0 appears only after app is installed, so app starts out satisfied with 1.0 and the
    // upgrade is what would break lib<2.
    box.build({.name = "lib", .version = "2.0"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);

    // An upgrade of everything skips the blocked package, says why, and still succeeds with status
    // 0.
    const run_result all = box.run({"upgrade"});
    ASSERT_EQ(all.status, 0) << show(all);
    EXPECT_TRUE(
        contains(all.out, "Held back, not upgraded:\n  lib 1.0 -> 2.0: app 1.0 needs lib<2\n"))
        << show(all);
    EXPECT_EQ(box.installed_version("lib"), "1.0");

    // Naming the blocked package makes the same conflict an error, since the one thing asked for
    // cannot be done; the status is 1 and lib stays at 1.0.
    const run_result named = box.run({"upgrade", "lib"});
    EXPECT_EQ(named.status, 1) << show(named);
    EXPECT_TRUE(contains(named.err, "pzum: lib cannot be upgraded to 2.0: app 1.0 needs lib<2\n"))
        << show(named);
    EXPECT_EQ(box.installed_version("lib"), "1.0");

    // A removal still knows app needs lib.
    const run_result rm = box.run({"remove", "--only", "lib"});
    // Holding the upgrade back must not disturb the dependency: the constraint "lib<2" still
    // counts as a need for lib, so removing lib alone is refused.
    EXPECT_NE(rm.status, 0) << show(rm);
    EXPECT_EQ(box.installed_version("lib"), "1.0");
}

} // namespace
} // namespace zumtest
