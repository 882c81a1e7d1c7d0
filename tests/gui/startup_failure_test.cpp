// The program itself, started as a child, on systems where it cannot come up: each failure
// of the start-up sequence ends it with its message and exit status. (A user without rights
// gets the window for browsing: no_rights_test.)
#include <functional>

#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

#ifdef GZUM_EXE

// Each case builds a fresh box, breaks one thing in it and runs the real program as a child, then
// compares the exit status and the error output with what the case lists. The log level test
// starts the same program on an intact box and reads the level back from what it prints. The test
// of pzum asks the question about rights directly, without the window. All of this needs the path
// of the built program; without it a single skipped test takes the place of the others.
constexpr const char *kNotAuthorized = "You are not authorized to install or update software\n";

struct failure_case {
    const char *what;
    std::function<std::vector<std::string>(gui_box &)> arrange; // more environment
    int status;
    std::vector<std::string> said; // "{conf}" stands for the configuration's real path
    std::vector<std::string> not_said;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// failure_case; without it a failing case would be printed as raw bytes.
void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.what;
}

class GuiStartupFailure : public testing::TestWithParam<failure_case> {};

TEST_P(GuiStartupFailure, EndsWithItsMessageAndStatus) {
    const failure_case &c = GetParam();
    gui_box box;
    box.index();
    // The index is built before the case does its damage, so what arrange breaks is the only thing
    // wrong when the child starts.
    const std::vector<std::string> env = c.arrange(box);
    // A name without "=" takes the variable out of the child's environment, so a GZUM_LOGLEVEL set
    // in the shell running the tests cannot change the output.
    std::vector<std::string> all = {"ZUM_SYSROOT=" + box.root(),
                                    std::string("GZUM_PZUM=") + PZUM_EXE, "GZUM_LOGLEVEL"};
    all.insert(all.end(), env.begin(), env.end());
    const child_result r = run_child({GZUM_EXE}, all);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << show(r);
    // Each text is copied because the placeholder is replaced in place: the path of the box is
    // known only now, not when the table of cases is built. The 6 is the length of "{conf}", and
    // only its first occurrence is replaced.
    for (std::string s : c.said) {
        if (const std::size_t at = s.find("{conf}"); at != std::string::npos)
            s.replace(at, 6, box.conf());
        EXPECT_TRUE(contains(r.err, s)) << s << "\n" << show(r);
    }
    for (const std::string &s : c.not_said)
        EXPECT_FALSE(contains(r.err, s)) << s << "\n" << show(r);
    // Nothing got as far as the log.
    EXPECT_FALSE(fs::exists(box.work() + "/gzum.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiStartupFailure,
    testing::Values(failure_case{"no configuration",
                                 [](gui_box &b) {
                                     // Reading the configuration comes before loading the backend,
                                     // so "Loading zum backend" must not appear: the start-up has
                                     // to stop at the first failure.
                                     fs::remove(b.conf());
                                     return std::vector<std::string>{};
                                 },
                                 1,
                                 {"Failed to read zum config {conf}\n"},
                                 {kNotAuthorized, "Loading zum backend"}},
                    failure_case{"no backend module",
                                 [](gui_box &b) {
                                     // The configuration names no backend here, so the default is
                                     // chosen first and only then found missing; both messages are
                                     // expected.
                                     fs::remove(b.real("/usr/lib/zum/zuc-dirs.so"));
                                     return std::vector<std::string>{};
                                 },
                                 2,
                                 {"No catalogue backend speficied, using zuc-dirs.so\n",
                                  "Loading zum backend ", "/usr/lib/zum/zuc-dirs.so\n",
                                  "Failed to load catalogue backend zuc-dirs.so!\n"},
                                 {}},
                    failure_case{"configured backend missing",
                                 [](gui_box &b) {
                                     // Only the file name of the setting is used: zuc-none.so is
                                     // looked for in /usr/lib/zum, and the directory /opt/other
                                     // must not turn up in the output.
                                     b.configure("zuc_backend=/opt/other/zuc-none.so");
                                     return std::vector<std::string>{};
                                 },
                                 2,
                                 {"zuc-none.so specified as catalogue backend\n",
                                  "/usr/lib/zum/zuc-none.so\n",
                                  "Failed to load catalogue backend zuc-none.so!\n"},
                                 {"/opt/other"}},
                    failure_case{"inventory cannot be opened",
                                 [](gui_box &b) {
                                     // The line is added to the existing text, so the other
                                     // settings stay. The status is 1, as for a missing
                                     // configuration, and only the message tells the two apart.
                                     gui_box::write(b.conf(),
                                                    read_file(b.conf()) + "arch_name=vax\n");
                                     return std::vector<std::string>{};
                                 },
                                 1,
                                 {"Failed to open local package inventory\n"},
                                 {kNotAuthorized}}),
    [](const testing::TestParamInfo<failure_case> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique: "no backend module" becomes "no_backend_module". Two descriptions that differ
        // only in punctuation would clash.
        std::string name;
        for (const char *p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

// The stand-in for a user without rights is the real pzum saying no, not a fake.
TEST(GuiStartupNotAllowed, PzumRunAsNobodySaysNo) {
    gui_box box;
    const child_result r =
        run_child({pzum_as_nobody(box), "allowed"}, {"ZUM_SYSROOT=" + box.root()});
    // The status and the text are checked together, so that a pzum that merely failed to run does
    // not pass for one that refused.
    EXPECT_EQ(r.status, 3) << show(r);
    EXPECT_TRUE(contains(r.err, "may not change software")) << show(r);
}

// The level read from GZUM_LOGLEVEL; the program is stopped once it has said it.
struct level_case {
    const char *value; // nullptr: unset
    int level;
};

TEST(GuiStartupLogLevel, ReadFromTheEnvironment) {
    gui_box box;
    box.index();
    // Unset, text that is no number, and numbers above 15 all give 3, while 15 and 0, the two ends
    // of the range, are taken as they are.
    for (const level_case &c : std::vector<level_case>{
             {nullptr, 3}, {"abc", 3}, {"16", 3}, {"99", 3}, {"15", 15}, {"0", 0}}) {
        const std::string line = "will set log level to " + std::to_string(c.level) + "\n";
        std::vector<std::string> env = {
            "ZUM_SYSROOT=" + box.root(), std::string("GZUM_PZUM=") + PZUM_EXE,
            c.value ? std::string("GZUM_LOGLEVEL=") + c.value : std::string("GZUM_LOGLEVEL")};
        const child_result r = run_child({GZUM_EXE}, env, "will set log level to ");
        const std::size_t at = r.err.find("will set log level to ");
        ASSERT_NE(at, std::string::npos) << show(r);
        // The newline is part of the comparison, so for level 3 a printed "30" would not pass.
        EXPECT_EQ(r.err.substr(at, line.size()), line) << (c.value ? c.value : "unset");
    }
}

#else

TEST(GuiStartupFailure, NeedsTheProgram) {
    GTEST_SKIP() << "gzum was not built";
}

#endif

} // namespace
} // namespace zumtest
