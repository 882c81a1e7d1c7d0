// The directories a request holds open are let go when something else may have changed the
// tree: a package's script that replaces a directory by a link between two packages of one
// request leaves the next package's files going through that link, as a walk from the root
// finds them.
#include <gtest/gtest.h>

#include <string>

#include "transactions/install_fixture.h"

namespace {

using zumtest::pkg_recipe;
namespace fs = std::filesystem;

class HeldDirsTest : public zumtest::InstallFixture {};

TEST_F(HeldDirsTest, ADirectoryAScriptReplacedByALinkIsReachedThroughTheLink) {
    const std::string opt = sb_.real("/opt");
    // There before: no install makes it (and sets its mode) on the way.
    fs::create_directories(opt + "/shared");
    // Installed first: its files go into /opt/shared, then its script moves them to
    // /opt/real and leaves a link in the directory's place.
    const pkg_recipe first{.name = "first",
                           .data = {{"/opt/shared/first.txt", "first\n", 0644}},
                           .init = {{"/99-add.sh",
                                     "/bin/mkdir '" + opt + "/real' && /bin/mv '" + opt +
                                         "/shared/first.txt' '" + opt + "/real/' && /bin/rmdir '" +
                                         opt + "/shared' && /bin/ln -s real '" + opt + "/shared'\n",
                                     0755}}};
    const pkg_recipe second{.name = "second",
                            .depends = {"first"},
                            .data = {{"/opt/shared/second.txt", "second\n", 0644}}};

    ASSERT_EQ(install({second, first}), 0);

    EXPECT_TRUE(fs::is_symlink(sb_.real("/opt/shared")));
    EXPECT_EQ(sb_.content("/opt/real/first.txt"), "first\n");
    EXPECT_EQ(sb_.content("/opt/real/second.txt"), "second\n");
    EXPECT_TRUE(sb_.installed("second"));
}

// The same by the package's own script before its files are written.
TEST_F(HeldDirsTest, ADirectoryTheScriptBeforeTheFilesReplacedIsReachedThroughTheLink) {
    const std::string opt = sb_.real("/opt");
    fs::create_directories(opt + "/shared");
    sb_.put("/opt/shared/old.txt", "old\n", 0644);
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/opt/shared/tool.txt", "tool\n", 0644}},
                          .init = {{"/00-add.sh",
                                    "/bin/mkdir '" + opt + "/real' && /bin/mv '" + opt +
                                        "/shared/old.txt' '" + opt + "/real/' && /bin/rmdir '" +
                                        opt + "/shared' && /bin/ln -s real '" + opt + "/shared'\n",
                                    0755}}};

    ASSERT_EQ(install({tool}), 0);

    EXPECT_TRUE(fs::is_symlink(sb_.real("/opt/shared")));
    EXPECT_EQ(sb_.content("/opt/real/old.txt"), "old\n");
    EXPECT_EQ(sb_.content("/opt/real/tool.txt"), "tool\n");
}

} // namespace
