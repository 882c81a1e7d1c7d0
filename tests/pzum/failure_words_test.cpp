// A failed package change is told in the user's words; the engine's own lines about result
// codes and aborts, and the reason lines said again, appear with --verbose only, unchanged.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

struct failure_case {
    const char *title;
    const char *package;
    const char *said;                // pzum's line without --verbose
    std::vector<std::string> engine; // the engine's lines, with --verbose only
};

void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.title;
}

class PzumFailureWords : public testing::TestWithParam<failure_case> {};

TEST_P(PzumFailureWords, PlainWordsByDefaultEngineLinesWithVerbose) {
    const failure_case &c = GetParam();
    pzum_box box;
    box.build({.name = "owner", .data = {{"/usr/bin/shared", "owner\n"}}});
    box.build({.name = "app", .data = {{"/usr/bin/shared", "app\n"}}});
    box.build({.name = "bad", .init = {{"/00-add.sh", "exit 3\n", 0755}}});
    box.index();
    ASSERT_EQ(box.run({"install", "owner"}).status, 0);

    const run_result plain = box.run({"install", c.package});
    EXPECT_EQ(plain.status, 1) << show(plain);
    EXPECT_TRUE(contains(plain.err, std::string(c.said) + "\n")) << show(plain);
    for (const char *internal : {"rc=", "Aborting", "failed (", "zum_install_zuk"})
        EXPECT_FALSE(contains(plain.err, internal)) << internal << "\n" << show(plain);
    for (const std::string &line : c.engine) EXPECT_FALSE(contains(plain.err, line)) << show(plain);
    // The status line the window follows is there as before.
    EXPECT_TRUE(contains(plain.out, std::string("pzum: installing ") + c.package + " 1/1\n"));

    const run_result verbose = box.run({"--verbose", "install", c.package});
    EXPECT_EQ(verbose.status, 1) << show(verbose);
    for (const std::string &line : c.engine)
        EXPECT_TRUE(contains(verbose.err, line)) << line << "\n" << show(verbose);
    EXPECT_TRUE(contains(verbose.err, std::string("pzum: installing ") + c.package + " failed ("))
        << show(verbose);
    EXPECT_FALSE(box.installed(c.package));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PzumFailureWords,
    testing::Values(
        failure_case{"file_owned",
                     "app",
                     "pzum: cannot install app: file /usr/bin/shared is already owned by owner",
                     {"aborting installation, /usr/bin/shared exists and belongs to package owner",
                      "zum_install_zuk: Aborting", "installation of app failed with rc=-1"}},
        failure_case{"script_failed",
                     "bad",
                     "pzum: cannot install bad: its pre-install script failed",
                     {"zum_install_zuk: pre-install script got an error, aborting",
                      "installation of bad failed with rc=768"}}),
    [](const testing::TestParamInfo<failure_case> &i) { return std::string(i.param.title); });

} // namespace
} // namespace zumtest
