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
    // A pre-install script that writes into trace the regular files the stage holds under
    // new/data and the names in /usr/share/tool, then exits with status.
    pkg_recipe tool(const std::string &trace, int status) {
        const std::string stage = sb_.inventory() + "/stagearea/tool_x86_64_1.0/new/data";
        const std::string dir = sb_.real("/usr/share/tool");
        return pkg_recipe{
            .name = "tool",
            .data = {{"/usr/share/tool/a", "first\n", 0644},
                     {"/usr/share/tool/b", "second\n", 0755}},
            .init = {{"/00-add.sh",
                      "{ echo stage; /usr/bin/find '" + stage +
                          "' -type f; echo system; /bin/ls -A '" + dir +
                          "' | /bin/sed 's/[0-9][0-9]*/N/g'; } > '" + trace + "'\nexit " +
                          std::to_string(status) + "\n",
                      0755}},
        };
    }
};

TEST_F(DirectDataTest, DataFilesWaitBesideTheirPathsAndNeverInTheStage) {
    const std::string trace = sb_.tmp().file("trace");
    ASSERT_EQ(install({tool(trace, 0)}), 0);
    // While the pre-install script ran, both files were in their directory under temporary
    // names and the stage held neither.
    EXPECT_EQ(read_file(trace), "stage\nsystem\n.zum-new.N.N\n.zum-new.N.N\n");
    EXPECT_EQ(sb_.content("/usr/share/tool/a"), "first\n");
    EXPECT_EQ(sb_.content("/usr/share/tool/b"), "second\n");
    EXPECT_EQ(sb_.mode("/usr/share/tool/b"), 0755u);
    EXPECT_EQ(temp_names_in(sb_.real("/usr")), std::vector<std::string>{});
}

TEST_F(DirectDataTest, AFailureBeforeTheRenamesLeavesNoTemporaryNameNorDirectory) {
    const std::string trace = sb_.tmp().file("trace");
    EXPECT_NE(install({tool(trace, 3)}), 0);
    EXPECT_FALSE(sb_.installed("tool"));
    // The directory made for the files goes with them.
    EXPECT_FALSE(fs::exists(sb_.real("/usr/share/tool")));
    EXPECT_EQ(temp_names_in(sb_.real("/usr")), std::vector<std::string>{});
}

} // namespace
