/*
 * Checks removing a tree, adding up its disk usage and creating a directory path. The first two
 * act on symbolic links themselves and not on their targets, which a file outside the tree is
 * there to show. For both, a missing path is success, while null or a path that cannot be queried
 * gives -1. The mkdir call returns nothing, so its test reads the resulting modes.
 */
#include "engine/fileops.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileops_support.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using fopstest::exists_nofollow;
using fopstest::perm_of;
using zumtest::log_capture;
using zumtest::read_file;
using zumtest::TmpDir;

// The tree has nested, hidden and top-level files of 5, 3 and 1 bytes, so that a missed one shows
// in the sum, and links to a directory outside and to a file inside.
class TreeTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    std::string outside = tmp.file("outside");
    void SetUp() override {
        tmp.write("outside/keep", "precious");
        tmp.write("tree/a/b/file", "12345");
        tmp.write("tree/a/.dot", "123");
        tmp.write("tree/top", "1");
        fs::create_symlink(outside, tmp.file("tree/a/to-outside"));
        fs::create_symlink("top", tmp.file("tree/top-link"));
    }
};

TEST_F(TreeTest, RemoveTakesLinksNotWhatTheyPointTo) {
    EXPECT_EQ(zum_zuf_rmdir(tmp.file("tree").c_str()), 0);
    EXPECT_FALSE(exists_nofollow(tmp.file("tree")));
    EXPECT_EQ(read_file(outside + "/keep"), "precious");
}

TEST_F(TreeTest, RemoveMissingFileAndLink) {
    EXPECT_EQ(zum_zuf_rmdir(tmp.file("missing").c_str()), 0);
    EXPECT_EQ(zum_zuf_rmdir(tmp.file("tree/top").c_str()), 0);
    EXPECT_FALSE(exists_nofollow(tmp.file("tree/top")));
    // A link to a directory, even spelled with a trailing slash, goes alone.
    std::string link = tmp.file("tree/a/to-outside");
    EXPECT_EQ(zum_zuf_rmdir((link + "/").c_str()), 0);
    EXPECT_FALSE(exists_nofollow(link));
    EXPECT_EQ(read_file(outside + "/keep"), "precious");
    EXPECT_EQ(zum_zuf_rmdir(nullptr), -1);
}

TEST_F(TreeTest, RemoveReportsAPathThatCannotBeQueried) {
    // top is a regular file, so the lookup fails in another way than for a missing name, and that
    // is an error.
    std::string through_file = tmp.file("tree/top/x");
    EXPECT_EQ(zum_zuf_rmdir(through_file.c_str()), -1);
    EXPECT_TRUE(log.has("ERROR", "can't stat '" + through_file + "'"));
    uint64_t total = 0;
    EXPECT_EQ(zum_zuf_dudir(through_file.c_str(), &total), -1);
}

// An entry that cannot be removed: the rest of the tree still goes, the path is reported
// as parent, "/" and name, and the directories above it stay.
TEST_F(TreeTest, RemoveGoesOnPastAnEntryThatStays) {
    std::string stuck = tmp.write("tree/a/stuck", "x");
    // Being local to the test, the flag is cleared before the fixture's temporary directory goes;
    // an immutable file could not be deleted then.
    fopstest::immutable_flag imm(stuck);
    if (!imm.set()) GTEST_SKIP() << "the file system or our rights do not allow immutable files";
    std::string tree = tmp.file("tree") + "/";
    EXPECT_EQ(zum_zuf_rmdir(tree.c_str()), -1);
    EXPECT_TRUE(log.has("ERROR", "can't remove '" + tree + "a/stuck'")) << log.text();
    EXPECT_TRUE(log.has("ERROR", "can't remove '" + tree + "a'"));
    EXPECT_EQ(fopstest::tree_listing(tmp.file("tree")), (std::vector<std::string>{"a", "a/stuck"}));
}

TEST_F(TreeTest, DiskUsageCountsFilesAndLinksNotDirectories) {
    uint64_t total = 100;
    EXPECT_EQ(zum_zuf_dudir(tmp.file("tree").c_str(), &total), 0);
    // A link counts with the length of its target text: the path of outside for one, 3 for "top".
    // The sum is added to what total already held, hence the 100.
    const uint64_t links = outside.size() + std::strlen("top");
    EXPECT_EQ(total, 100 + 5 + 3 + 1 + links);
    uint64_t more = 0;
    EXPECT_EQ(zum_zuf_dudir(tmp.file("missing").c_str(), &more), 0);
    EXPECT_EQ(more, 0u);
    EXPECT_EQ(zum_zuf_dudir(tmp.file("tree/a/b/file").c_str(), &more), 0);
    EXPECT_EQ(more, 5u);
    // Measuring never follows the link into the directory it names.
    EXPECT_EQ(zum_zuf_dudir((tmp.file("tree/a/to-outside") + "/").c_str(), &more), 0);
    EXPECT_EQ(more, 5u + outside.size());
    EXPECT_EQ(zum_zuf_dudir(nullptr, &more), -1);
    EXPECT_EQ(zum_zuf_dudir(tmp.file("tree").c_str(), nullptr), -1);
}

TEST(MkdirTest, AncestorsGet0755AndTheLastItsMode) {
    TmpDir tmp;
    zumtest::umask_guard mask(0);
    std::string path = tmp.file("a/b/c") + "/";
    // The call edits its argument and cuts the trailing slash, so it gets a writable,
    // null-terminated copy. With a umask of 0 the modes on disk are exactly those requested.
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    zum_zuf_mkdir(buf.data(), 0700);
    EXPECT_STREQ(buf.data(), tmp.file("a/b/c").c_str());
    EXPECT_EQ(perm_of(tmp.file("a")), 0755u);
    EXPECT_EQ(perm_of(tmp.file("a/b")), 0755u);
    EXPECT_EQ(perm_of(tmp.file("a/b/c")), 0700u);
    // An existing directory is left as it is.
    std::string again = tmp.file("a/b");
    zum_zuf_mkdir(again.data(), 0711);
    EXPECT_EQ(perm_of(tmp.file("a/b")), 0755u);
    // Through a file nothing can be made, and nothing is reported.
    std::string blocked = tmp.write("f", "x") + "/sub";
    // f is a regular file, so no directory can be made below it.
    zum_zuf_mkdir(blocked.data(), 0755);
    EXPECT_FALSE(fs::exists(blocked));
    zum_zuf_mkdir(nullptr, 0755);
}

} // namespace
