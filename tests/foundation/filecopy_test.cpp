// Whole-file copies: content, permissions, backups and the refusals of file_copy_back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/filecopy.h"
#include "support/guards.h"
#include "support/tmpdir.h"

namespace fs = std::filesystem;

namespace {

mode_t perms_of(const std::string &path) {
    struct stat st;
    // lstat does not follow a link, so the result describes the path itself. The mask drops the
    // file type and keeps the permission, setuid, setgid and sticky bits. A path that can't be
    // examined gives 0.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The bytes run 3, 10, 17 and so on and wrap at 256. As 7 is odd, each byte value occurs once
    // in every 256, zero included, so a copy that handled the content as text would cut it short.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

std::string errtext(int e) {
    // Expected messages are built from the system's own error text, so the tests don't depend on
    // its wording.
    return std::strerror(e);
}

TEST(FileCopy, CopiesContent) {
    zumtest::TmpDir dir;
    // The sizes cover an empty file, a single byte, both 1024 and one byte more, and a longer
    // file. An empty source is a success with result 0, distinct from the -1 of a failure.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{5000}}) {
        const std::string content = pattern(size);
        const std::string src = dir.write("src", content);
        // An existing longer destination is truncated.
        const std::string dst = dir.write("dst", std::string(9000, 'o'));
        EXPECT_EQ(file_copy(dst.c_str(), src.c_str(), 0, 0, 0), static_cast<long>(size));
        EXPECT_EQ(zumtest::read_file(dst), content) << size;
    }
}

TEST(FileCopy, Modes) {
    zumtest::TmpDir dir;
    // The cases with mode 0 and -1 expect 0644, which is 0666 less the mask 022, so the mask must
    // not depend on the environment.
    zumtest::umask_guard mask(022);
    const std::string src = dir.write("src", "data");
    // chmod is not subject to the umask, so the source has exactly 0751, which mode 1 must carry
    // over.
    ASSERT_EQ(::chmod(src.c_str(), 0751), 0);
    struct Case {
        int mode;
        mode_t want;
    };
    const Case cases[] = {{1, 0751}, {0600, 0600}, {0, 0644}, {-1, 0644}};
    for (const auto &c : cases) {
        // Each row gets a destination of its own, so the permissions come from creating the file
        // and not from an earlier row. The name uses the decimal mode: 0600 becomes "dst384".
        const std::string dst = dir.file("dst" + std::to_string(c.mode));
        EXPECT_EQ(file_copy(dst.c_str(), src.c_str(), c.mode, 0, 0), 4);
        EXPECT_EQ(perms_of(dst), c.want) << c.mode;
    }
}

TEST(FileCopy, Failures) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "data");
    const std::string missing = dir.file("missing");
    EXPECT_EQ(file_copy(dir.file("dst").c_str(), missing.c_str(), 0, 0, 0), -1);
    // A source that can't be opened must be noticed before the destination is created, or an empty
    // file would be left behind.
    EXPECT_FALSE(fs::exists(dir.file("dst")));
    // Missing parent directories are not created; the copy fails instead.
    EXPECT_EQ(file_copy(dir.file("no/dir/dst").c_str(), src.c_str(), 0, 0, 0), -1);
    // A directory can be opened but not read.
    EXPECT_EQ(file_copy(dir.file("dst2").c_str(), dir.path().c_str(), 0, 0, 0), -1);
    EXPECT_EQ(file_copy(nullptr, src.c_str(), 0, 0, 0), -1);
    EXPECT_EQ(file_copy(dir.file("dst3").c_str(), nullptr, 0, 0, 0), -1);
}

TEST(FileCopyBack, NewDestination) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", pattern(3000));
    const std::string dst = dir.file("dst");
    const std::string bak = dir.file("dst.bak");
    testing::internal::CaptureStderr();
    // With no old file there is nothing to back up, so the backup path stays unused and nothing is
    // reported.
    EXPECT_EQ(file_copy_back(dst.c_str(), src.c_str(), bak.c_str(), 0), 3000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zumtest::read_file(dst), pattern(3000));
    EXPECT_FALSE(fs::exists(bak));
}

TEST(FileCopyBack, BacksUpAndReplacesRegularFile) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "new content");
    // Source and old destination get different permissions, so the checks below can tell which
    // file each result took them from.
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    const std::string dst = dir.write("dst", "old");
    ASSERT_EQ(::chmod(dst.c_str(), 0604), 0);
    // A hard link keeps the old file: the destination is replaced, not overwritten.
    const std::string link = dir.file("hardlink");
    ASSERT_EQ(::link(dst.c_str(), link.c_str()), 0);
    const std::string bak = dir.file("dst.bak");

    testing::internal::CaptureStderr();
    // Mode 1 gives the new file the source's 0640, while the backup keeps the old file's content
    // and its 0604. The result 11 is the length of "new content" and does not include the bytes
    // written to the backup.
    EXPECT_EQ(file_copy_back(dst.c_str(), src.c_str(), bak.c_str(), 1), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zumtest::read_file(dst), "new content");
    EXPECT_EQ(perms_of(dst), 0640u);
    EXPECT_EQ(zumtest::read_file(bak), "old");
    EXPECT_EQ(perms_of(bak), 0604u);
    EXPECT_EQ(zumtest::read_file(link), "old");
}

TEST(FileCopyBack, WithoutBackupAndExplicitMode) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "abc");
    const std::string dst = dir.write("dst", "previous");
    // An explicit mode takes the place of the source's permissions, and a null backup path means
    // that the old content is not kept.
    EXPECT_EQ(file_copy_back(dst.c_str(), src.c_str(), nullptr, 0711), 3);
    EXPECT_EQ(zumtest::read_file(dst), "abc");
    EXPECT_EQ(perms_of(dst), 0711u);
    // Only src and dst may remain in the directory, so neither a backup nor a temporary file is
    // left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileCopyBack, SymlinkIsRemovedNotFollowed) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "fresh");
    const std::string target = dir.write("target", "target stays");
    const std::string dst = dir.file("dst");
    ASSERT_EQ(::symlink(target.c_str(), dst.c_str()), 0);
    const std::string bak = dir.file("dst.bak");

    // The link itself is replaced by a regular file. Writing through it would have changed the
    // target, and although a backup path is given, none is made for a link.
    EXPECT_EQ(file_copy_back(dst.c_str(), src.c_str(), bak.c_str(), 0), 5);
    EXPECT_FALSE(fs::is_symlink(dst));
    // symlink_status looks at dst itself; a check that follows links would also accept a link to a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dst)));
    EXPECT_EQ(zumtest::read_file(dst), "fresh");
    EXPECT_EQ(zumtest::read_file(target), "target stays");
    EXPECT_FALSE(fs::exists(bak));

    // A dangling link goes the same way.
    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(file_copy_back(dangling.c_str(), src.c_str(), nullptr, 0), 5);
    EXPECT_EQ(zumtest::read_file(dangling), "fresh");
    // Opening the dangling link for writing would have created its target, so the absence of that
    // file shows that the link was removed first.
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

TEST(FileCopyBack, RefusesDirectory) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "x");
    // The file inside shows that the directory's content is left alone as well as the directory.
    const std::string inside = dir.write("dst/keep", "kept");
    const std::string dst = dir.file("dst");
    const std::string bak = dir.file("dst.bak");

    testing::internal::CaptureStderr();
    EXPECT_EQ(file_copy_back(dst.c_str(), src.c_str(), bak.c_str(), 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dst + " is not a regular file, refusing to remove it\n");
    EXPECT_TRUE(fs::is_directory(dst));
    EXPECT_EQ(zumtest::read_file(inside), "kept");
    // The refusal comes before the backup step, so no backup file appears either.
    EXPECT_FALSE(fs::exists(bak));
}

TEST(FileCopyBack, Messages) {
    zumtest::TmpDir dir;
    const std::string src = dir.write("src", "x");
    const std::string missing = dir.file("missing");
    const std::string dst = dir.write("dst", "old");
    const std::string bad_bak = dir.file("no/such/dir/dst.bak");
    const std::string bad_dst = dir.file("no/such/dir/dst");
    struct Case {
        std::string dst, src;
        // Points into bad_bak, which has to outlive the table.
        const char *backup;
        std::string want;
    };
    // Each row stops at a different step: examining the source, opening the backup, opening the
    // destination. The message names the path that failed, not always the destination. In the
    // second row the backup can't be written, so the old file must not have been removed yet.
    const Case cases[] = {
        {dst, missing, nullptr, "Failed to stat " + missing + ": " + errtext(ENOENT) + "\n"},
        {dst, src, bad_bak.c_str(),
         "Failed to open " + bad_bak + " for writing: " + errtext(ENOENT) + "\n"},
        {bad_dst, src, nullptr,
         "Failed to open " + bad_dst + " for writing: " + errtext(ENOENT) + "\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(file_copy_back(c.dst.c_str(), c.src.c_str(), c.backup, 0), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
        // None of these failures costs the existing destination.
        EXPECT_EQ(zumtest::read_file(dst), "old");
    }
}

TEST(FileCopyBack, UnreadableSourceReported) {
    zumtest::TmpDir dir;
    const std::string dst = dir.file("dst");
    // A directory passes the stat and the open and fails only on read with EISDIR, which reaches
    // the read message. It does so for root as well, whereas a file without read permission would
    // still be readable by root.
    const std::string src_dir = dir.path().string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(file_copy_back(dst.c_str(), src_dir.c_str(), nullptr, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to read " + src_dir + ": " + errtext(EISDIR) + "\n");
}

TEST(FileCopyBack, NullPaths) {
    // Either path being null gives -1; only the backup path may be null.
    EXPECT_EQ(file_copy_back(nullptr, "/dev/null", nullptr, 0), -1);
    EXPECT_EQ(file_copy_back("/nonexistent/x", nullptr, nullptr, 0), -1);
}

} // namespace
