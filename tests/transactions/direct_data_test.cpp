// The write path of data files: each is written once, straight into its directory under a
// temporary name, and renamed into place; the stage area never holds a copy. Whatever ends
// the transaction before the renames leaves nothing, not even the temporary names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "transactions/install_fixture.h"

namespace {

using zumtest::pkg_recipe;
using zumtest::read_file;
namespace fs = std::filesystem;

class DirectDataTest : public zumtest::InstallFixture {
  protected:
    // The names in the real directory dir that the temporary-name scheme gives.
    static std::vector<std::string> temp_names_in(const std::string &dir) {
        std::vector<std::string> out;
        if (!fs::exists(dir)) return out;
        for (const auto &e : fs::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".zum-new.")) out.push_back(e.path().string());
        }
        return out;
    }
    // A script (pre-install "/00-add.sh" or post-install "/99-add.sh") that writes into trace
    // the regular files the stage holds under new/data and the names in /usr/share/tool,
    // then exits with status.
    pkg_recipe tool(const std::string &trace, const char *script, int status) {
        const std::string stage = sb_.inventory() + "/stagearea/tool_x86_64_1.0/new/data";
        const std::string dir = sb_.real("/usr/share/tool");
        return pkg_recipe{
            .name = "tool",
            .data = {{"/usr/share/tool/a", "first\n", 0644},
                     {"/usr/share/tool/b", "second\n", 0755}},
            .init =
                {{script,
                  "{ echo stage; /usr/bin/find '" + stage +
                      "' -type f | /bin/sed 's|.*/||' | /usr/bin/sort; echo system; /bin/ls -A '" +
                      dir + "' | /bin/sed 's/[0-9][0-9]*/N/g'; } > '" + trace + "'\nexit " +
                      std::to_string(status) + "\n",
                  0755}},
        };
    }
};

TEST_F(DirectDataTest, DataFilesNeverPassThroughTheStage) {
    const std::string trace = sb_.tmp().file("trace");
    ASSERT_EQ(install({tool(trace, "/99-add.sh", 0)}), 0);
    // When the post-install script ran, the files were in place and the stage had never
    // held a copy of them.
    EXPECT_EQ(read_file(trace), "stage\nsystem\na\nb\n");
    EXPECT_EQ(sb_.content("/usr/share/tool/a"), "first\n");
    EXPECT_EQ(sb_.content("/usr/share/tool/b"), "second\n");
    EXPECT_EQ(sb_.mode("/usr/share/tool/b"), 0755u);
    EXPECT_EQ(temp_names_in(sb_.real("/usr")), std::vector<std::string>{});
}

// A pre-install script may move the directories the files go into (a directory becoming
// a link): its package's data waits in the stage, and nothing of it is beside its paths
// while the script runs.
TEST_F(DirectDataTest, APreInstallScriptSeesNothingBesideThePaths) {
    const std::string trace = sb_.tmp().file("trace");
    ASSERT_EQ(install({tool(trace, "/00-add.sh", 0)}), 0);
    EXPECT_EQ(read_file(trace), "stage\na\nb\nsystem\n");
    EXPECT_EQ(sb_.content("/usr/share/tool/a"), "first\n");
    EXPECT_EQ(temp_names_in(sb_.real("/usr")), std::vector<std::string>{});
}

TEST_F(DirectDataTest, AFailureBeforeTheRenamesLeavesNoTemporaryNameNorDirectory) {
    for (const char *script : {"/00-add.sh", "/99-add.sh"}) {
        SCOPED_TRACE(script);
        const std::string trace = sb_.tmp().file("trace");
        EXPECT_NE(install({tool(trace, script, 3)}), 0);
        EXPECT_FALSE(sb_.installed("tool"));
        // The directory made for the files goes with them.
        EXPECT_FALSE(fs::exists(sb_.real("/usr/share/tool")));
        EXPECT_EQ(temp_names_in(sb_.real("/usr")), std::vector<std::string>{});
    }
}

} // namespace
