// pzum install and upgrade, end to end: the real command against a sandboxed system.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// a needs b, b needs c: the classic chain.
void build_chain(pzum_box &box) {
    // Each package names only its direct neighbour, so a request for a has to follow two steps to
    // reach c.
    box.build({.name = "c", .data = {{"/usr/lib/libc-test.txt", "c data"}}});
    box.build({.name = "b", .depends = {"c"}, .data = {{"/usr/bin/b-tool", "#b\n", 0755}}});
    box.build({.name = "a", .depends = {"b"}, .data = {{"/usr/bin/a-tool", "#a\n", 0755}}});
    box.index();
}

TEST(PzumInstall, InstallsWithDependenciesAndReportsProgress) {
    pzum_box box;
    build_chain(box);
    const run_result r = box.run({"install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);

    // Only a was asked for; b and c are there because the chain was followed to its end.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(box.content("/usr/bin/a-tool"), "#a\n");
    EXPECT_EQ(box.mode("/usr/bin/b-tool"), 0755u);
    // A package asked for by name is recorded as 'X' and one brought in for another as 'D', with
    // install_head naming the package it came in for.
    EXPECT_EQ(box.record("a")->install_type, 'X');
    ASSERT_EQ(box.record("b")->install_type, 'D');
    EXPECT_STREQ(box.record("b")->install_head, "a");

    // One progress line per package installed, as the front-end's status bar reads them.
    std::vector<std::string> seen;
    for (const std::string &l : r.out_lines()) {
        const std::vector<std::string> w = words_of(l);
        // A progress line has exactly four words. From "pzum: installing c 1/3" the test takes c
        // as the name and 1/3 as the count; lines of another shape are passed over.
        if (w.size() != 4 || w[0] != "pzum:" || w[1] != "installing") continue;
        seen.push_back(w[2]);
        const std::size_t slash = w[3].find('/');
        ASSERT_NE(slash, std::string::npos) << l;
        // For 1/3 the slash is at offset 1, so the parts are "1" and "3", and the step may not
        // exceed the total.
        EXPECT_LE(std::stoi(w[3].substr(0, slash)), std::stoi(w[3].substr(slash + 1))) << l;
    }
    // Dependencies go in before what needs them, and each package is reported once. A different
    // order or a repeated line fails here.
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a"})) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: installed a 1.0\n")) << show(r);
    EXPECT_TRUE(contains(box.action_log(), "installed a_x86_64_1.0 as requested by user"))
        << box.action_log();
}

TEST(PzumInstall, InstallsAPackageFile) {
    pzum_box box;
    // The index is written while nothing has been built, so the package can come only from the
    // file named on the command line.
    box.index();
    const std::string file =
        box.build({.name = "local", .version = "3.1", .data = {{"/opt/local.txt", "here"}}},
                  box.tmp().file("local-3.1.zuk"));
    const run_result r = box.run({"install", file});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_version("local"), "3.1");
    EXPECT_EQ(box.content("/opt/local.txt"), "here");

    // A file given directly is held to the machine's architecture too, and the message names the
    // package inside it, not the file's path.
    const std::string foreign =
        box.build({.name = "alien", .arch = "mips"}, box.tmp().file("alien-1.0.zuk"));
    const run_result no = box.run({"install", foreign});
    EXPECT_EQ(no.status, 1) << show(no);
    EXPECT_TRUE(contains(no.err, "pzum: alien is for mips, this machine is x86_64\n")) << show(no);
    EXPECT_FALSE(box.installed("alien"));
}

// One row of PzumSelect: option is the value given to -o, while version and variant are what must
// end up installed. The title becomes part of the test's name, so it may hold only letters, digits
// and underscores and must be unique.
struct selection_case {
    const char *title;
    const char *option;
    const char *version;
    const char *variant; // "" for the default variant
};

class PzumSelect : public ::testing::TestWithParam<selection_case> {};

// The four builds share one name and differ in version and variant. Without an option 2.0 is
// chosen; with variant=gtk it is 1.5, although 2.0 is newer, because the variant narrows the
// choice first.
TEST_P(PzumSelect, ChoosesVersionAndVariant) {
    const selection_case &c = GetParam();
    pzum_box box;
    box.build({.name = "tool", .version = "1.0", .description = "old"});
    box.build({.name = "tool", .version = "2.0", .description = "new"});
    box.build({.name = "tool", .version = "1.5", .variant = "gtk", .description = "gtk"});
    box.build({.name = "tool", .version = "0.9", .variant = "x;`id`$(id)", .description = "odd"});
    box.index();
    std::vector<std::string> args = {"install"};
    // An empty option leaves out -o altogether instead of passing it an empty value, so the first
    // row tests the plain command.
    if (*c.option) args.insert(args.end(), {"-o", c.option});
    args.push_back("tool");
    const run_result r = box.run(args);
    ASSERT_EQ(r.status, 0) << show(r);
    zu::unique_zui z = box.record("tool");
    ASSERT_TRUE(z);
    EXPECT_STREQ(z->version, c.version);
    // The variant may be null, which counts as the default "". Making one side a std::string
    // compares the text; two char pointers would be compared by address.
    EXPECT_EQ(z->variant ? z->variant : "", std::string(c.variant));
}

// Version and variant can be given together in one -o, separated by a comma, as the row titled
// both does.
INSTANTIATE_TEST_SUITE_P(Options, PzumSelect,
                         ::testing::Values(selection_case{"newest", "", "2.0", ""},
                                           selection_case{"version", "version=1.0", "1.0", ""},
                                           selection_case{"variant", "variant=gtk", "1.5", "gtk"},
                                           selection_case{"both", "version=1.5,variant=gtk", "1.5",
                                                          "gtk"},
                                           // Shell characters in a variant are plain data.
                                           selection_case{"shell_characters", "variant=x;`id`$(id)",
                                                          "0.9", "x;`id`$(id)"}),
                         [](const auto &info) { return std::string(info.param.title); });

// What must leave the system untouched: the exit status 1, the line, no package, no log.
struct refusal_case {
    const char *title;
    // The whole command line after the program's name, so a row can try any command and not just
    // install.
    std::vector<std::string> args;
    // Looked for as part of standard error, so a row may stop short of the line's end, as
    // unreadable_file does after "cannot read".
    std::string line;
};

class PzumRefuses : public ::testing::TestWithParam<refusal_case> {};

// The box offers one package that could be installed, one for another architecture and one whose
// dependency was never built. Where a row names good, the refusal must therefore come from the
// rest of the request.
TEST_P(PzumRefuses, ChangesNothing) {
    const refusal_case &c = GetParam();
    pzum_box box;
    box.build({.name = "good"});
    box.build({.name = "armonly", .arch = "i686"});
    box.build({.name = "needsghost", .depends = {"ghost"}});
    box.index();
    const run_result r = box.run(c.args);
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, c.line)) << show(r);
    EXPECT_TRUE(box.installed_names().empty()) << show(r);
    // An empty log shows that no action was recorded, which the empty list of packages alone would
    // not tell.
    EXPECT_EQ(box.action_log(), "");
    EXPECT_FALSE(fs::exists(box.root() + "/pwned"));
}

// A package that exists only for another architecture gets a different message from an unknown
// name. The row remove_not_installed names good, which is in the catalogue, to show that remove
// goes by what is installed.
INSTANTIATE_TEST_SUITE_P(
    Requests, PzumRefuses,
    ::testing::Values(
        refusal_case{
            "not_in_catalogue", {"install", "nosuch"}, "pzum: nosuch is not in the catalogue\n"},
        refusal_case{"other_architecture",
                     {"install", "armonly"},
                     "pzum: armonly is not available for this machine's architecture (x86_64)\n"},
        refusal_case{"missing_dependency",
                     {"install", "needsghost"},
                     "pzum: needsghost cannot be installed: needsghost needs ghost, which is "
                     "neither installed nor in the catalogue\n"},
        // One bad part and the good part is not installed either.
        refusal_case{"one_bad_part",
                     {"install", "good", "nosuch"},
                     "pzum: nosuch is not in the catalogue\n"},
        refusal_case{"no_such_version",
                     {"install", "-o", "version=9", "good"},
                     "pzum: good, version 9 is not in the catalogue\n"},
        refusal_case{"unreadable_file",
                     {"install", "/nonexistent/x.zuk"},
                     "pzum: /nonexistent/x.zuk: cannot read"},
        refusal_case{
            "upgrade_unknown", {"upgrade", "nosuch"}, "pzum: nosuch is not in the catalogue\n"},
        refusal_case{"remove_not_installed", {"remove", "good"}, "pzum: good is not installed\n"},
        // Shell characters are plain data: nothing runs them.
        refusal_case{"shell_characters_in_name",
                     {"install", "x;touch pwned"},
                     "pzum: x;touch pwned is not in the catalogue\n"},
        refusal_case{"command_substitution_in_name",
                     {"install", "$(touch pwned)`touch pwned`"},
                     "pzum: $(touch pwned)`touch pwned` is not in the catalogue\n"}),
    [](const auto &info) { return std::string(info.param.title); });

// On an aarch64 machine the catalogue offers aarch64 packages and those for any machine;
// an x86_64 one is neither listed nor installed. Back on x86_64 it is the other way round.
TEST(PzumInstall, OffersOnlyWhatTheMachineRuns) {
    pzum_box box;
    // The original text is kept so that the last part of the test can put the configuration back
    // exactly.
    const std::string x86 = read_file(box.conf());
    const std::size_t at = x86.find("arch_name=x86_64\n");
    // Without this check a missing line would hand npos to replace, which throws std::out_of_range
    // instead of giving a readable failure.
    ASSERT_NE(at, std::string::npos);
    std::string arm = x86;
    arm.replace(at, std::string("arch_name=x86_64\n").size(), "arch_name=aarch64\n");
    pzum_box::write(box.conf(), arm);
    box.build({.name = "armtool", .arch = "aarch64", .data = {{"/usr/bin/armtool", "#arm\n"}}});
    box.build({.name = "pctool", .arch = "x86_64"});
    box.build({.name = "portable", .arch = "any"});
    // Indexed once, after all three builds; both halves of the test work from this same catalogue.
    box.index();

    run_result r = box.run({"list", "--available"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "armtool")) << show(r);
    EXPECT_TRUE(contains(r.out, "portable")) << show(r);
    EXPECT_FALSE(contains(r.out, "pctool")) << show(r);

    r = box.run({"install", "pctool"});
    EXPECT_EQ(r.status, 1) << show(r);
    // The architecture in brackets is the one set in the configuration, so it reads aarch64 here
    // whatever machine runs the test.
    EXPECT_TRUE(contains(r.err, "pzum: pctool is not available for this machine's architecture "
                                "(aarch64)\n"))
        << show(r);
    EXPECT_TRUE(box.installed_names().empty());

    r = box.run({"install", "armtool"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The next line reads through the record, so a missing one has to end the test here.
    ASSERT_NE(box.record("armtool"), nullptr);
    EXPECT_EQ(box.record("armtool")->arch, ZUM_ARCH_AARCH64);
    EXPECT_EQ(box.content("/usr/bin/armtool"), "#arm\n");
    EXPECT_TRUE(contains(box.action_log(), "installed armtool_aarch64_1.0 as requested by user"))
        << box.action_log();

    // Only the configuration changes, with no new index or refresh in between, so the different
    // listing comes from arch_name alone. The armtool installed above does not bring it back into
    // the list of available packages.
    pzum_box::write(box.conf(), x86);
    r = box.run({"list", "--available"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pctool")) << show(r);
    EXPECT_FALSE(contains(r.out, "armtool")) << show(r);
}

TEST(PzumInstall, ShellCharactersRunNothing) {
    pzum_box box;
    box.build({.name = "good"});
    box.index();
    // pzum runs in the system root, so a shell would leave "pwned" there.
    for (const char *name :
         {"a;touch pwned", "$(touch pwned)", "`touch pwned`", "a b|touch pwned"}) {
        // Both the version and the name carry shell characters. The name is unknown, so the
        // message quotes it and leaves the version out.
        const run_result r = box.run({"install", "-o", "version=1;touch pwned", name});
        EXPECT_EQ(r.status, 1) << show(r);
        EXPECT_TRUE(contains(r.err, std::string("pzum: ") + name + " is not in the catalogue\n"))
            << show(r);
    }
    // Here the name is known, so the request gets as far as the version, and it is the version
    // text that is quoted back unchanged.
    const run_result r = box.run({"install", "-o", "version=$(touch pwned)", "good"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: good, version $(touch pwned) is not in the catalogue\n"))
        << show(r);
    // A file made by any of the runs above would still be there, so one check at the end covers
    // them all.
    EXPECT_FALSE(fs::exists(box.root() + "/pwned"));
    EXPECT_TRUE(box.installed_names().empty());
}

TEST(PzumInstall, AlreadyInstalledIsNotAnError) {
    pzum_box box;
    build_chain(box);
    ASSERT_EQ(box.run({"install", "c"}).status, 0);
    const run_result r = box.run({"install", "c"});
    // Asking again for an installed package counts as done: the status is 0 and the note goes to
    // standard output.
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: c is already installed\n")) << show(r);
}

TEST(PzumInstall, LockHeldElsewhereFailsAtOnce) {
    pzum_box box;
    build_chain(box);
    // The test itself takes the lock and keeps it while pzum runs as another process. The chain
    // could otherwise be installed, so the lock is the one reason for the failure.
    ASSERT_TRUE(box.lock());
    const run_result r = box.run({"install", "a"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: the package inventory " + box.inventory() +
                                    " is in use by another program; try again when it has "
                                    "finished\n"))
        << show(r);
    EXPECT_TRUE(box.installed_names().empty());
}

TEST(PzumInstall, DryRunShowsThePlanAndChangesNothing) {
    pzum_box box;
    build_chain(box);
    const run_result r = box.run({"--dry-run", "install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(box.installed_names().empty());
    // The plan must have a row for the dependencies too, although only a was named.
    for (const char *name : {"a", "b", "c"})
        EXPECT_TRUE(has_row(r.out, {"install", name, "1.0", "*", "*"})) << name << "\n" << show(r);
}

// After SetUp, foo and bar are installed at 1.0 and the catalogue has foo 2.0, nothing newer for
// bar, and app and lib, which are not installed. GoogleTest makes a new fixture object for each
// test, so no test sees what another did to the box.
class PzumUpgrade : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "foo", .version = "1.0", .data = {{"/usr/share/foo", "one"}}});
        box.build({.name = "bar", .version = "1.0"});
        box.index();
        // This must come before foo 2.0 is built and indexed: a plain install takes the newest
        // version, which would leave nothing to upgrade.
        ASSERT_EQ(box.run({"install", "foo", "bar"}).status, 0);
        box.build({.name = "foo", .version = "2.0", .data = {{"/usr/share/foo", "two"}}});
        box.build({.name = "lib", .version = "1.0"});
        box.build({.name = "app", .version = "1.0", .depends = {"lib"}});
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    pzum_box box;
};

TEST_F(PzumUpgrade, AllUpdatesEveryPackageWithAnUpdate) {
    const run_result r = box.run({"upgrade"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_version("foo"), "2.0");
    EXPECT_EQ(box.content("/usr/share/foo"), "two");
    // No newer bar was built, so it has to stay as it was while foo moves on.
    EXPECT_EQ(box.installed_version("bar"), "1.0");
    EXPECT_TRUE(contains(r.out, "pzum: updated foo 2.0\n")) << show(r);
    // Nothing left to do afterwards.
    const run_result again = box.run({"upgrade"});
    EXPECT_EQ(again.status, 0) << show(again);
    EXPECT_TRUE(contains(again.out, "pzum: every package is up to date\n")) << show(again);
}

TEST_F(PzumUpgrade, NamedPackagesOnly) {
    const run_result r = box.run({"upgrade", "bar"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: bar is up to date\n")) << show(r);
    // An update for foo is waiting, but it was not named and so is left alone.
    EXPECT_EQ(box.installed_version("foo"), "1.0");
}

TEST_F(PzumUpgrade, NotInstalledIsInstalledOrPassedOverWhenAlreadyDone) {
    // app brings lib along; lib, named after it, is then passed over.
    const run_result r = box.run({"upgrade", "foo", "app", "lib"});
    ASSERT_EQ(r.status, 0) << show(r);
    // One request mixes three cases: foo is updated, app is newly installed and lib has already
    // come in with app by the time its turn comes.
    EXPECT_EQ(box.installed_version("foo"), "2.0");
    EXPECT_EQ(box.installed_version("app"), "1.0");
    EXPECT_EQ(box.installed_version("lib"), "1.0");
    // Naming lib does not turn it into a package asked for by name: it keeps the type it got when
    // app brought it in. The arguments must keep app before lib for this case to arise.
    EXPECT_EQ(box.record("lib")->install_type, 'D');
    EXPECT_TRUE(contains(r.out, "pzum: lib was installed earlier in this request\n")) << show(r);
}

} // namespace
} // namespace zumtest
