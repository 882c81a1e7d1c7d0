// Replacing a file whole: the content and mode of the result, the old file until the
// commit, and no temporary file left behind whatever happens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/io.h"
#include "support/guards.h"
#include "support/tmpdir.h"

namespace fs = std::filesystem;

namespace {

// Exercises replacing a file through a temporary one, both in the single call write_file_atomic
// and in the steps open, write to fd, then commit or discard on an atomic_file. Tests work in a
// scratch directory and compare the target's content afterwards. Several also list the directory,
// because a stray temporary file would show up there as a second name. The listing is sorted since
// directory_iterator promises no order. Calls report success as 0 and failure as an errno value,
// such as EBADF for a commit with nothing open.
std::vector<std::string> names_in(const zumtest::TmpDir &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Uses lstat, so a link would be judged itself and not what it points to. The mask 07777 strips
// the file type bits, and a failed lstat gives 0, which equals none of the modes asked for below.
mode_t perms_of(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheContentWhole) {
    zumtest::TmpDir dir;
    // The old content is 5000 bytes, longer than both replacements, so an overwrite in place
    // without truncation would leave a tail of 'o' behind.
    const std::string target = dir.write("conf", std::string(5000, 'o'));
    for (const bool durable : {false, true}) {
        // The first pass writes an empty file without durable, the second six bytes with it, so
        // empty content is covered as a valid replacement.
        const std::string content = durable ? "short\n" : "";
        ASSERT_EQ(zu::write_file_atomic(target, content, 0644, durable), 0);
        EXPECT_EQ(zumtest::read_file(target), content);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"conf"});
    }
    // A file that was not there is made.
    ASSERT_EQ(zu::write_file_atomic(dir.file("new"), "fresh", 0600, true), 0);
    EXPECT_EQ(zumtest::read_file(dir.file("new")), "fresh");
}

TEST(AtomicFile, ModeIsHonouredDespiteTheUmask) {
    zumtest::TmpDir dir;
    // Under umask 077 a file created with 0644 ends up 0600, so the test passes only if the mode
    // is also set after creation or the mask is worked around.
    zumtest::umask_guard mask(077);
    for (const mode_t mode : {mode_t{0644}, mode_t{0755}, mode_t{0600}, mode_t{0444}}) {
        // The mode is printed in decimal, so 0644 gives the name f420. A separate name per mode
        // keeps one pass from seeing the file of another.
        const std::string target = dir.file("f" + std::to_string(mode));
        ASSERT_EQ(zu::write_file_atomic(target, "x", mode, false), 0);
        EXPECT_EQ(perms_of(target), mode);
    }
}

TEST(AtomicFile, OldFileStaysUntilTheCommit) {
    zumtest::TmpDir dir;
    const std::string target = dir.write("data", "old");
    zu::atomic_file f;
    ASSERT_EQ(f.open(target, 0644), 0);
    ASSERT_TRUE(zu::write_all(f.fd(), "new content"));
    EXPECT_EQ(zumtest::read_file(target), "old");
    // The temporary file is in the same directory, so the rename stays on one file system.
    EXPECT_EQ(fs::path(f.temp_path()).parent_path(), dir.path());
    EXPECT_EQ(zumtest::read_file(f.temp_path()), "new content");
    ASSERT_EQ(f.commit(true), 0);
    EXPECT_EQ(zumtest::read_file(target), "new content");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"data"});
    // A second commit has nothing to put in place.
    EXPECT_EQ(f.commit(false), EBADF);
}

TEST(AtomicFile, NothingIsLeftBehindWhenTheCommitFails) {
    zumtest::TmpDir dir;
    const std::string target = dir.file("taken");
    fs::create_directory(target);
    fs::create_directory(target + "/inside"); // a directory that is not empty stays
    zu::atomic_file f;
    ASSERT_EQ(f.open(target, 0644), 0);
    ASSERT_TRUE(zu::write_all(f.fd(), "content"));
    // Copied before the commit, so the check below does not depend on what temp_path() returns
    // afterwards.
    const std::string temp = f.temp_path();
    // A regular file cannot be renamed over a directory, which makes the commit fail at its last
    // step, after the content was written.
    EXPECT_NE(f.commit(false), 0);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"taken"});

    EXPECT_NE(zu::write_file_atomic(target, "content", 0644, true), 0);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, DiscardAndDestructionLeaveTheTargetAsItWas) {
    zumtest::TmpDir dir;
    const std::string target = dir.write("keep", "as it was");
    {
        zu::atomic_file f;
        ASSERT_EQ(f.open(target, 0644), 0);
        ASSERT_TRUE(zu::write_all(f.fd(), "dropped"));
        const std::string temp = f.temp_path();
        f.discard();
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(f.commit(false), EBADF);
    }
    {
        // Neither commit nor discard is called here, so the cleanup has to come from the
        // destructor at the closing brace.
        zu::atomic_file f;
        ASSERT_EQ(f.open(target, 0644), 0);
        ASSERT_TRUE(zu::write_all(f.fd(), "dropped too"));
    }
    EXPECT_EQ(zumtest::read_file(target), "as it was");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep"});
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    zumtest::TmpDir dir;
    const std::string elsewhere = dir.write("elsewhere", "untouched");
    const std::string target = dir.file("link");
    fs::create_symlink(elsewhere, target);
    ASSERT_EQ(zu::write_file_atomic(target, "replaced", 0644, false), 0);
    // Both checks are needed: is_regular_file follows links and would also hold for a link still
    // pointing at the other file.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(zumtest::read_file(target), "replaced");
    EXPECT_EQ(zumtest::read_file(elsewhere), "untouched");
}

TEST(AtomicFile, AMissingDirectoryIsAnError) {
    zumtest::TmpDir dir;
    zu::atomic_file f;
    EXPECT_EQ(f.open(dir.file("no/such/file"), 0644), ENOENT);
    EXPECT_EQ(zu::write_file_atomic(dir.file("no/such/file"), "x", 0644, false), ENOENT);
    EXPECT_EQ(zu::sync_parent_dir(dir.file("no/such/file")), ENOENT);
    // The argument is the path of a file, whose parent gets synced. The file itself was never
    // created here, and the call still gives 0.
    EXPECT_EQ(zu::sync_parent_dir(dir.file("file")), 0);
}

} // namespace
