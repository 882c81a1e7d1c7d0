// changelog: the text a package carries in info/changelog.txt, shown for an installed
// package, a catalogue package and a package file, escaped like all package text; a plain
// line for a package without one.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// The indented second line and the final line feed matter, since the output is compared byte for
// byte.
constexpr const char *kLog = "tool 1.0\n  * first release\n";

// One command takes its text from three places, chosen by the argument: "tool" is installed,
// "other" is only in the catalogue, and the third argument is the path of a package file.
TEST(PzumChangelog, ShownForAnInstalledACatalogueAndAFilePackage) {
    pzum_box box;
    const std::string file = box.build({.name = "tool", .info = {{"/changelog.txt", kLog}}});
    box.build({.name = "other", .info = {{"/changelog.txt", "other 1.0\n"}}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    ASSERT_EQ(box.run({"install", "tool"}).status, 0);
    EXPECT_TRUE(box.exists("/var/lib/zum/installed/tool/changelog.txt"));

    const run_result installed = box.run({"changelog", "tool"});
    ASSERT_EQ(installed.status, 0) << show(installed);
    EXPECT_EQ(installed.out, kLog);
    const run_result catalogue = box.run({"changelog", "other"});
    ASSERT_EQ(catalogue.status, 0) << show(catalogue);
    EXPECT_EQ(catalogue.out, "other 1.0\n");
    const run_result from_file = box.run({"changelog", file});
    ASSERT_EQ(from_file.status, 0) << show(from_file);
    EXPECT_EQ(from_file.out, kLog);

    // JSON names the source in "kind" and carries the line feed as an escape inside the string.
    const run_result j = box.run({"--format", "json", "changelog", "other"});
    ASSERT_EQ(j.status, 0) << show(j);
    EXPECT_EQ(j.out, "{\"command\":\"changelog\",\"package\":\"other\",\"kind\":\"catalogue\","
                     "\"changelog\":\"other 1.0\\n\"}\n");
}

// Having no changelog is an answer and not an error, so the status is 0. JSON says null, which a
// reader can tell apart from an empty changelog.
TEST(PzumChangelog, APackageWithoutOneGetsAPlainLine) {
    pzum_box box;
    box.build({.name = "bare"});
    box.index();
    ASSERT_EQ(box.run({"install", "bare"}).status, 0);
    const run_result r = box.run({"changelog", "bare"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out, "pzum: bare has no changelog\n");
    const run_result j = box.run({"--format", "json", "changelog", "bare"});
    EXPECT_EQ(j.out, "{\"command\":\"changelog\",\"package\":\"bare\",\"kind\":\"installed\","
                     "\"changelog\":null}\n");

    // An unknown name is a failure with status 1, whereas a missing argument or the csv format is
    // wrong usage with status 2.
    const run_result missing = box.run({"changelog", "nosuch"});
    EXPECT_EQ(missing.status, 1) << show(missing);
    EXPECT_TRUE(contains(missing.err, "nosuch is neither installed nor in the catalogue"));
    EXPECT_EQ(box.run({"changelog"}).status, 2);
    EXPECT_EQ(box.run({"--format", "csv", "changelog", "bare"}).status, 2);
}

// The escape and bell bytes come out as the visible text \x1b and \x07, so the terminal never acts
// on them. Line feeds stay real, or the changelog would collapse into one line.
TEST(PzumChangelog, ControlCharactersAreShownEscaped) {
    pzum_box box;
    box.build({.name = "loud", .info = {{"/changelog.txt", "line\x1b]0;title\x07 end\nnext\n"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "loud"}).status, 0);
    const run_result r = box.run({"changelog", "loud"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out, "line\\x1b]0;title\\x07 end\nnext\n");
}

} // namespace
} // namespace zumtest
