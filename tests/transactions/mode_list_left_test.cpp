// The mode list of a package changes only what the package wrote: a file that was on the
// system, of no package, and that the user chose to leave in place keeps its own mode, even
// when the list would make it set-user-ID. Files the transaction wrote and the package's
// directories still get theirs.
#include <string>

#include <gtest/gtest.h>

#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

const std::string kLeftInfo = "keeping the mode of /usr/bin/tool, which was left in place";

// Version 1.0 of "tool" without /usr/bin/tool, and the versions that ship it.
pkg_recipe tool(const std::string &version, bool ships_tool) {
    pkg_recipe s{"tool", version};
    s.data = {{"/usr/bin/helper", "helper " + version + "\n", 0755},
              {"/usr/share/tool/readme", "readme " + version + "\n"}};
    std::string modes = "/usr/bin/helper|4750\n/usr/share/tool|0750\n";
    if (ships_tool) {
        s.data.push_back({"/usr/bin/tool", "tool " + version + "\n", 0755});
        modes = "/usr/bin/tool|4755\n" + modes;
    }
    s.info = {{"/perm.txt", modes}};
    return s;
}

struct left_case {
    std::string name;
    bool update; // the file comes with an update (else with the first install)
    std::string answer;
    bool replaced;
};

void PrintTo(const left_case &c, std::ostream *os) {
    *os << c.name;
}

class mode_list_left : public update_test, public testing::WithParamInterface<left_case> {};

TEST_P(mode_list_left, OnlyWrittenFilesGetTheirMode) {
    const left_case &c = GetParam();
    if (c.update) {
        ASSERT_EQ(install(tool("1.0", false)), 0) << log.text();
    }
    sb.put("/usr/bin/tool", "mine\n", 0755);

    int rc;
    testing::internal::CaptureStderr();
    {
        ScriptedStdin feed(c.answer + "\n");
        rc = c.update ? update(tool("2.0", true)) : install(tool("1.0", true));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0) << log.text();
    ASSERT_NE(err.find("The file /usr/bin/tool already exists"), std::string::npos) << err;
    EXPECT_EQ(installed_version("tool"), c.update ? "2.0" : "1.0");

    const std::string version = c.update ? "2.0" : "1.0";
    if (c.replaced) {
        EXPECT_EQ(sb.content("/usr/bin/tool"), "tool " + version + "\n");
        EXPECT_EQ(sb.mode("/usr/bin/tool"), 04755u);
        EXPECT_FALSE(log.has("INFO", kLeftInfo));
    } else {
        EXPECT_EQ(sb.content("/usr/bin/tool"), "mine\n");
        EXPECT_EQ(sb.mode("/usr/bin/tool"), 0755u);
        EXPECT_TRUE(log.has("INFO", kLeftInfo)) << log.text();
    }
    // The rest of the list is applied either way.
    EXPECT_EQ(sb.content("/usr/bin/helper"), "helper " + version + "\n");
    EXPECT_EQ(sb.mode("/usr/bin/helper"), 04750u);
    EXPECT_EQ(sb.mode("/usr/share/tool"), 0750u);
}

INSTANTIATE_TEST_SUITE_P(answers, mode_list_left,
                         testing::Values(left_case{"install_leave", false, "l", false},
                                         left_case{"install_leave_all", false, "L", false},
                                         left_case{"install_replace", false, "r", true},
                                         left_case{"update_leave", true, "l", false},
                                         left_case{"update_replace", true, "r", true}),
                         [](const testing::TestParamInfo<left_case> &i) { return i.param.name; });

} // namespace
