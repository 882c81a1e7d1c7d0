// Snapshots of real trees: kinds, modes, contents and link targets are seen, and the two
// things that rightly differ between roots (the root's own path, installation times) are not.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "crash/snapshot.h"
#include "crash/system_root.h"
#include "support/tmpdir.h"

namespace crash {
namespace {

namespace fs = std::filesystem;

} // namespace

// Readable states in failure messages.
void PrintTo(const node &n, std::ostream *os) {
    *os << describe(n);
}

namespace {

void put(const std::string &path, const std::string &text, mode_t mode = 0644) {
    write_file(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A root with an installation record of the given time and, unless copied later, a file
// naming the root itself.
void lay_out(const std::string &root, const std::string &time, bool names_itself = true) {
    put(root + "/var/lib/zum/installed/a/inst.txt",
        "ezukInstallTime: " + time + "\nezukInstallType: X\nezukUpdateTime: " + time + "\n");
    if (names_itself) put(root + "/etc/zum.conf", "zuc_cache_dir=" + root + "/var/cache\n");
    put(root + "/usr/bin/tool", "#!/bin/sh\n", 0755);
    fs::create_symlink("tool", root + "/usr/bin/tool-link");
}

TEST(Snapshot, SeesKindsModesContentsAndTargets) {
    zumtest::TmpDir tmp;
    const std::string root = tmp.file("root");
    lay_out(root, "1700000000");
    const snapshot s = take_snapshot(root);
    EXPECT_EQ(describe(lookup(s, "/usr/bin/tool")), "file 0755, 10 bytes");
    EXPECT_EQ(describe(lookup(s, "/usr/bin/tool-link")), "link -> tool");
    EXPECT_EQ(describe(lookup(s, "/usr/bin")), "dir 0755");
    EXPECT_EQ(describe(lookup(s, "/usr/bin/none")), "absent");
    EXPECT_EQ(lookup(s, "/etc/zum.conf")->data, "zuc_cache_dir=@ROOT@/var/cache\n");
    EXPECT_EQ(lookup(s, "/var/lib/zum/installed/a/inst.txt")->data,
              "ezukInstallTime: T\nezukInstallType: X\nezukUpdateTime: T\n");
    EXPECT_TRUE(lookup(s, "/"));
}

TEST(Snapshot, RootsThatDifferOnlyInPathAndTimesCompareEqual) {
    zumtest::TmpDir tmp;
    lay_out(tmp.file("one"), "1700000000");
    lay_out(tmp.file("other-root"), "1800000123");
    EXPECT_EQ(take_snapshot(tmp.file("one")), take_snapshot(tmp.file("other-root")));

    // Anything else that differs is seen.
    put(tmp.file("one") + "/usr/bin/tool", "#!/bin/sh\n", 0700);
    EXPECT_NE(take_snapshot(tmp.file("one")), take_snapshot(tmp.file("other-root")));
}

TEST(Snapshot, CopiesOfATreeAreTheSame) {
    zumtest::TmpDir tmp;
    lay_out(tmp.file("root"), "1700000000", false);
    ASSERT_EQ(::chmod(tmp.file("root/usr").c_str(), 0711), 0);
    copy_tree(tmp.file("root"), tmp.file("copy"));
    EXPECT_EQ(take_snapshot(tmp.file("root")), take_snapshot(tmp.file("copy")));
    EXPECT_EQ(describe(lookup(take_snapshot(tmp.file("copy")), "/usr")), "dir 0711");
    // A second copy replaces the first whole.
    put(tmp.file("copy") + "/stray", "x");
    copy_tree(tmp.file("root"), tmp.file("copy"));
    EXPECT_FALSE(fs::exists(tmp.file("copy") + "/stray"));
}

} // namespace
} // namespace crash
