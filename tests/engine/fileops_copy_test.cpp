/*
 * Copies files with zum_zuf_copy and zum_zuf_copy_ex and checks the returned byte count, the
 * content, mode and place of the result, the backup with its index, and the log lines. Every test
 * builds its sources and destinations in a temporary directory of its own and then calls the copy.
 * The plain tests hand over real paths with no system root set. The system root tests lay out a
 * tree, put it in force with a guard and check where a path really lands. The large file tests use
 * sparse files, so that sizes around 2 GiB cost little disk space.
 */
#include "engine/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileops_support.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using zumtest::log_capture;
using zumtest::read_file;
using zumtest::sysroot_guard;
using zumtest::TmpDir;

// The members are destroyed in reverse order, so the umask and the log capture end before the
// temporary directory goes.
class CopyTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    // Fixes the modes the tests expect whatever umask the runner has: a new file gets 0666 less
    // 022, which is 0644, and a new directory 0777 less 022, which is 0755.
    zumtest::umask_guard mask{022};
};

TEST_F(CopyTest, NewFileCreatesTheDirectoryChain) {
    std::string src = tmp.write("src/tool", "hello");
    std::string dst = tmp.file("a/b/c/tool");
    // The result is the number of bytes copied, here the 5 of "hello". None of a, a/b and a/b/c
    // exists yet, so the copy has to make all three.
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, 0), 5);
    EXPECT_EQ(read_file(dst), "hello");
    for (const char *d : {"a", "a/b", "a/b/c"}) EXPECT_EQ(fopstest::perm_of(tmp.file(d)), 0755u);
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_copy: backup base is NULL, will not backup target"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_copy: " + dst + " does not exist, no backup necessary"));
    EXPECT_TRUE(log.has("DEBUG", "Copying " + src + " to " + dst));
    EXPECT_TRUE(log.has("DEBUG", "Wrote 5 bytes to " + dst));
}

TEST_F(CopyTest, ExistingFileIsBackedUpUnderTheBaseAndIndexed) {
    std::string src = tmp.write("src/tool", "new content");
    std::string dst = tmp.write("sys/usr/bin/tool", "old");
    // A mode that differs from the 0644 of a new file, so that the check on the backup shows the
    // old mode was kept and not made afresh.
    chmod(dst.c_str(), 0750);
    std::string base = tmp.file("old");

    // Taken before the copy, because afterwards the name dst belongs to the new file and the old
    // inode can only be reached through the backup.
    struct stat original {};
    ASSERT_EQ(::stat(dst.c_str(), &original), 0);
    ASSERT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 1), 11);
    EXPECT_EQ(read_file(dst), "new content");
    // The backup path is the base with the whole absolute destination path appended, so files of
    // equal name from different directories do not collide.
    std::string backup = base + dst;
    EXPECT_EQ(read_file(backup), "old");
    // On one file system the backup is the replaced file itself, not a copy of it.
    struct stat kept {};
    ASSERT_EQ(::stat(backup.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, original.st_ino);
    EXPECT_EQ(kept.st_dev, original.st_dev);
    EXPECT_EQ(fopstest::perm_of(backup), 0750u);
    EXPECT_EQ(read_file(base + "/index.txt"), dst + "\n");
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_copy: backup base is " + base + ", will backup target"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_copy: " + dst + " exists"));
    EXPECT_TRUE(log.has("DEBUG", "Backing up " + dst + " to " + backup));
    EXPECT_TRUE(log.has("DEBUG", "Linked " + dst + " into the backup area " + base));

    // A second backup of the same path overwrites the file and adds an identical line.
    ASSERT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 1), 11);
    // The second copy backs up what the first one installed, so the "old" content is gone from the
    // backup area. The index is appended to without looking for duplicates, hence the same path
    // twice.
    EXPECT_EQ(read_file(backup), "new content");
    EXPECT_EQ(read_file(base + "/index.txt"), dst + "\n" + dst + "\n");
}

TEST_F(CopyTest, WithoutBaseNothingIsBackedUp) {
    std::string src = tmp.write("src", "new");
    std::string dst = tmp.write("dst", "old");
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, 0), 3);
    EXPECT_EQ(read_file(dst), "new");
    // The listing is of the whole temporary directory, so it would also show a backup area or a
    // temporary file left behind by the copy.
    EXPECT_EQ(fopstest::tree_listing(tmp.path()), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(CopyTest, ExistingLinkIsReplacedAndItsTargetUntouched) {
    std::string src = tmp.write("src", "new");
    std::string target = tmp.write("target", "precious");
    std::string dst = tmp.file("dst");
    fs::create_symlink(target, dst);
    std::string base = tmp.file("old");

    // A base is given, yet a link is removed without a backup: no index.txt appears below. The
    // link itself is replaced; writing through it would have overwritten the target.
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 0), 3);
    EXPECT_FALSE(fopstest::is_symlink(dst));
    EXPECT_EQ(read_file(dst), "new");
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_FALSE(fs::exists(base + "/index.txt"));
    EXPECT_TRUE(log.has("INFO", "Removing existing symbolic link " + dst));
}

TEST_F(CopyTest, OtherDestinationsAreRefusedUntouched) {
    std::string src = tmp.write("src", "new");
    std::string dir = tmp.write("dir/inside", "kept");
    std::string fifo = tmp.file("fifo");
    // Nobody reads from this pipe, so a plain blocking open for writing would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (std::string dst : {tmp.file("dir"), fifo}) {
        SCOPED_TRACE(dst);
        // Taken anew for each destination and compared after the call. Since a base is passed,
        // equality also proves that no backup area was begun before the refusal.
        auto before = fopstest::tree_listing(tmp.path());
        EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), tmp.file("old").c_str(), 0), -1);
        EXPECT_TRUE(log.has("ERROR", dst + " is not a regular file, refusing to remove it"));
        EXPECT_EQ(fopstest::tree_listing(tmp.path()), before);
    }
    EXPECT_EQ(read_file(tmp.file("dir/inside")), "kept");
}

// The mode argument has three meanings: 1 takes the source's permission bits, 0 and the negative
// value tried here leave the file as created, and the larger values are set exactly, whatever the
// umask.
TEST_F(CopyTest, ModeRule) {
    struct mode_case {
        int mode;
        mode_t expected;
    };
    const std::vector<mode_case> cases = {
        {1, 04751}, // the source's bits, set-uid included
        {0, 0644},  // as created (0666 less the umask)
        {-3, 0644}, // likewise
        {0700, 0700}, {02755, 02755},
    };
    std::string src = tmp.write("src", "x");
    chmod(src.c_str(), 04751);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case gets a new destination, so no mode is left over from the case before. The name
        // holds the decimal value: 0700 gives dst448 and -3 gives dst-3.
        std::string dst = tmp.file("dst" + std::to_string(c.mode));
        ASSERT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, c.mode), 1);
        EXPECT_EQ(fopstest::perm_of(dst), c.expected);
    }
}

// The source is checked before anything happens to the destination. Only the first call passes a
// base, and the last check shows that even then no backup area was made.
TEST_F(CopyTest, SourceFailuresLeaveTheDestination) {
    std::string dst = tmp.write("dst", "old");
    std::string missing = tmp.file("missing");
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), missing.c_str(), tmp.file("old").c_str(), 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to stat " + missing + ": No such file or directory"));
    // A directory or a pipe as source would never give a file's content.
    std::string dir = tmp.write("srcdir/x", "x");
    // The write above was needed only to create the directory; from here dir names the directory
    // itself.
    dir = tmp.file("srcdir");
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), dir.c_str(), nullptr, 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to open " + dir + " for reading: Is a directory"));
    std::string fifo = tmp.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The pipe has no writer, so a plain blocking open for reading would wait for ever. The copy
    // has to notice the file type and report an error instead.
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), fifo.c_str(), nullptr, 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to open " + fifo + " for reading: Invalid argument"));
    EXPECT_EQ(read_file(dst), "old");
    EXPECT_FALSE(fs::exists(tmp.file("old")));
}

TEST_F(CopyTest, UnwritableDestinationIsReported) {
    std::string src = tmp.write("src", "x");
    tmp.write("file", "a file, not a directory");
    // A regular file stands where the path needs a directory, so the directory chain cannot be
    // made and the error comes from opening the destination.
    std::string dst = tmp.file("file/dst");
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to open " + dst + " for writing: Not a directory"));
}

TEST_F(CopyTest, BackupThatCannotBeIndexedFailsBeforeTheDestinationChanges) {
    std::string src = tmp.write("src", "new");
    std::string dst = tmp.write("dst", "old");
    std::string base = tmp.file("old");
    // A directory that occupies the name of the index makes opening the index fail while the rest
    // of the backup area is usable. The destination must still hold "old" then, since the index
    // entry is what a later restore would go by.
    fs::create_directories(base + "/index.txt");
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 0), -1);
    EXPECT_EQ(read_file(dst), "old");
    EXPECT_TRUE(
        log.has("ERROR", "Failed to open " + base + "/index.txt for writing: Is a directory"));
}

TEST_F(CopyTest, NullArgumentsFail) {
    std::string src = tmp.write("src", "x");
    EXPECT_EQ(zum_zuf_copy(nullptr, src.c_str(), nullptr, 0), -1);
    EXPECT_EQ(zum_zuf_copy(tmp.file("dst").c_str(), nullptr, nullptr, 0), -1);
}

// System paths: installed under the system root, recorded as the system sees them.
class CopySysrootTest : public CopyTest {
  protected:
    // Only names at this point, built from the base class's tmp, which is constructed first. The
    // directories appear in SetUp, and each test puts the root in force with its own
    // sysroot_guard.
    std::string root = tmp.file("root");
    std::string outside = tmp.file("outside");
    void SetUp() override {
        fs::create_directories(root);
        fs::create_directories(outside);
    }
};

// The root is added only when the file is opened. The backup path, the index and the log all use
// /usr/bin/tool without it, so the backup area describes the system and not the place it is
// mounted.
TEST_F(CopySysrootTest, DestinationLivesUnderTheRootAndIsRecordedAsSystemPath) {
    std::string src = tmp.write("stage/new/data/usr/bin/tool", "v2");
    std::string base = tmp.file("stage/old");
    tmp.write("root/usr/bin/tool", "v1");
    sysroot_guard g(root);

    ASSERT_EQ(zum_zuf_copy("/usr/bin/tool", src.c_str(), base.c_str(), 1), 2);
    EXPECT_EQ(read_file(root + "/usr/bin/tool"), "v2");
    EXPECT_EQ(read_file(base + "/usr/bin/tool"), "v1");
    EXPECT_EQ(read_file(base + "/index.txt"), "/usr/bin/tool\n");
    EXPECT_TRUE(log.has("DEBUG", "Wrote 2 bytes to /usr/bin/tool"));

    // Restoring from the backup is a copy to the system path again.
    ASSERT_EQ(zum_zuf_copy("/usr/bin/tool", (base + "/usr/bin/tool").c_str(), nullptr, 1), 2);
    // The restore read its source as a real path and its destination as a system path.
    // zum_zuf_copy treats the two differently, which is why the same call serves for installing
    // and for restoring.
    EXPECT_EQ(read_file(root + "/usr/bin/tool"), "v1");
}

TEST_F(CopySysrootTest, PathKindsOfTheFullForm) {
    std::string real_dst = tmp.file("inventory/pkg/desc.txt");
    std::string src = tmp.write("stage/desc.txt", "desc");
    tmp.write("root/etc/app.conf", "conf");
    sysroot_guard g(root);
    // Real to real: the system root plays no part.
    EXPECT_EQ(zum_zuf_copy_ex(real_dst.c_str(), src.c_str(), nullptr, 0755, 0), 4);
    EXPECT_EQ(read_file(real_dst), "desc");
    EXPECT_EQ(fopstest::perm_of(real_dst), 0755u);
    // An installed file saved into the stage area.
    std::string saved = tmp.file("stage/old/etc/app.conf");
    // ZUF_SRC_SYS puts only the source under the root, so this reads root/etc/app.conf. The
    // destination stays a real path, as ZUF_DST_SYS is not given.
    EXPECT_EQ(zum_zuf_copy_ex(saved.c_str(), "/etc/app.conf", nullptr, 1, ZUF_SRC_SYS), 4);
    EXPECT_EQ(read_file(saved), "conf");
}

TEST_F(CopySysrootTest, LinksInTheRootNeverLeadOutOfIt) {
    std::string src = tmp.write("src", "payload");
    std::string base = tmp.file("old");
    // An absolute link to a real directory outside, a relative one that climbs far up.
    fs::create_directories(root + "/usr");
    // Followed by the kernel this leads to the real outside directory. Resolved inside the root,
    // the absolute target starts again at the root and means root + outside.
    fs::create_symlink(outside, root + "/usr/lib");
    // Climbing past the top of the root stays at the top, so the twelve steps up end there and the
    // rest of the target leads to root + outside, the same place as the absolute link.
    fs::create_symlink("../../../../../../../../../../../../" + outside.substr(1),
                       root + "/usr/share");
    tmp.write("outside/victim", "precious");
    // Here the last component is itself a link. It is replaced by a regular file, unlike the links
    // in the middle of a path, which are followed inside the root.
    fs::create_symlink("/usr/lib/victim", root + "/usr/victim-link");
    sysroot_guard g(root);

    // The second destination resolves to the file the first one created, so it is an overwrite
    // with a backup. The last one climbs, but nothing exists at root/victim yet, so there is no
    // backup to refuse and the copy goes through.
    for (const char *dst : {"/usr/lib/victim", "/usr/share/victim", "/usr/lib/new/file",
                            "/usr/victim-link", "/../../../../victim"}) {
        SCOPED_TRACE(dst);
        EXPECT_EQ(zum_zuf_copy(dst, src.c_str(), base.c_str(), 0), 7);
    }
    EXPECT_EQ(read_file(outside + "/victim"), "precious");
    // Also shows that the directory "new", needed for /usr/lib/new/file, was not created outside.
    EXPECT_EQ(fopstest::tree_listing(outside), (std::vector<std::string>{"victim"}));
    // Each landed inside the root, at the place a chroot would give it.
    EXPECT_EQ(read_file(root + outside + "/victim"), "payload");
    EXPECT_EQ(read_file(root + outside + "/new/file"), "payload");
    EXPECT_EQ(read_file(root + "/victim"), "payload");
    EXPECT_FALSE(fopstest::is_symlink(root + "/usr/victim-link"));
    EXPECT_EQ(read_file(root + "/usr/victim-link"), "payload");
}

TEST_F(CopySysrootTest, InstalledSourceIsReadInsideTheRoot) {
    tmp.write("outside/secret", "not the system's");
    fs::create_directories(root + "/etc");
    fs::create_symlink(outside + "/secret", root + "/etc/app.conf");
    std::string saved = tmp.file("stage/old/etc/app.conf");
    sysroot_guard g(root);
    // The link names an absolute path, which inside the root means root + outside + /secret. That
    // file does not exist yet, so the copy reports a missing file even though the real
    // outside/secret is there.
    EXPECT_EQ(zum_zuf_copy_ex(saved.c_str(), "/etc/app.conf", nullptr, 1, ZUF_SRC_SYS), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to stat /etc/app.conf: No such file or directory"));
    EXPECT_FALSE(fs::exists(saved));
    // The same link inside the root reads what it names there.
    tmp.write("root" + outside + "/secret", "the system's");
    // The 12 bytes are those of "the system's"; the file outside the root has 16, so the count
    // alone tells which one was read.
    EXPECT_EQ(zum_zuf_copy_ex(saved.c_str(), "/etc/app.conf", nullptr, 1, ZUF_SRC_SYS), 12);
    EXPECT_EQ(read_file(saved), "the system's");
}

TEST_F(CopySysrootTest, BackupOfAPathThatClimbsIsRefused) {
    std::string src = tmp.write("src", "new");
    std::string base = tmp.file("stage/old");
    tmp.write("root/victim", "old");
    fs::create_directories(root + "/x");
    sysroot_guard g(root);
    // Its backup could not be found again at base + path without leaving the base.
    std::string dst = "/x/../../../victim";
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 0), -1);
    EXPECT_TRUE(
        log.has("ERROR", "Failed to open " + base + dst + " for writing: Invalid argument"));
    EXPECT_EQ(read_file(root + "/victim"), "old");
    // This is where the backup would have landed had base + path been followed literally.
    EXPECT_FALSE(fs::exists(tmp.file("victim")));
    // Without a backup the path is resolved inside the root like any other.
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, 0), 3);
    EXPECT_EQ(read_file(root + "/victim"), "new");
}

// Files of 2 GiB and more: all bytes copied, holes kept, the count capped in the 32-bit form.
class LargeCopyTest : public CopyTest {
  protected:
    // A sparse file of size bytes with "HEAD" at its start and "TAIL" at its end.
    std::string sparse(const std::string &name, off_t size) {
        // Setting the length first and then writing only 4 bytes at each end leaves everything
        // between as a hole. The checks are EXPECT and not ASSERT because a fatal assertion cannot
        // be used in a function that returns a value.
        std::string path = tmp.file(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        EXPECT_EQ(pwrite(fd, "HEAD", 4, 0), 4);
        EXPECT_EQ(pwrite(fd, "TAIL", 4, size - 4), 4);
        close(fd);
        return path;
    }
    static std::string bytes_at(const std::string &path, off_t at, size_t n) {
        std::string out(n, '?');
        int fd = open(path.c_str(), O_RDONLY);
        ssize_t r = pread(fd, out.data(), n, at);
        close(fd);
        // A short or failed read shortens the string, so a comparison with n expected bytes fails
        // instead of matching the filler.
        out.resize(r < 0 ? 0 : static_cast<size_t>(r));
        return out;
    }
    // Samples the copy instead of reading gigabytes: its length, both marked ends, and three
    // places in the hole, the last of which ends 4096 bytes before the end of the file.
    void expect_same(const std::string &copy, off_t size) {
        EXPECT_EQ(fs::file_size(copy), static_cast<uintmax_t>(size));
        EXPECT_EQ(bytes_at(copy, 0, 4), "HEAD");
        EXPECT_EQ(bytes_at(copy, size - 4, 4), "TAIL");
        for (off_t at : {off_t(4096), size / 2, size - 4100})
            EXPECT_EQ(bytes_at(copy, at, 4), std::string(4, '\0'));
        // The holes stay holes: the copy takes a few blocks, not gigabytes.
        struct stat st {};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        // st_blocks counts units of 512 bytes, so the limit of 1 MiB means fewer than 2048 of
        // them.
        EXPECT_LT(st.st_blocks * 512, 1 << 20);
    }
};

TEST_F(LargeCopyTest, CountsAroundTheThirtyTwoBitLimit) {
    struct size_case {
        off_t size;
        int count32;
    };
    // The cast comes before the shift because 1 << 31 does not fit a 32-bit int.
    const off_t two_gib = off_t(1) << 31;
    const std::vector<size_case> cases = {
        {two_gib - 1, INT32_MAX},
        {two_gib, ZUF_COPY_COUNT_MAX},
        {two_gib + 5, ZUF_COPY_COUNT_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::string src = sparse("big", c.size);
        std::string dst = tmp.file("copy32");
        // A size of 2147483647 still fits the int result and is returned exactly. One byte more
        // does not, so ZUF_COPY_COUNT_MAX is returned although the whole file was copied.
        EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), nullptr, 1), c.count32);
        expect_same(dst, c.size);
        std::string dst64 = tmp.file("copy64");
        // The full form returns a wider count, so here the true size is expected in all three
        // cases.
        EXPECT_EQ(zum_zuf_copy_ex(dst64.c_str(), src.c_str(), nullptr, 1, ZUF_DST_SYS), c.size);
        expect_same(dst64, c.size);
        // The log gives the true size even where the result of the 32-bit form was capped.
        EXPECT_TRUE(log.has("DEBUG", "Wrote " + std::to_string(c.size) + " bytes to " + dst));
        // Both copies go before the next size, so every round creates new files and the disk holds
        // one set at a time.
        fs::remove(dst);
        fs::remove(dst64);
    }
}

TEST_F(LargeCopyTest, LargeDestinationIsBackedUpWhole) {
    const off_t size = (off_t(1) << 31) + 5;
    std::string dst = sparse("dst", size);
    std::string src = tmp.write("src", "small");
    std::string base = tmp.file("old");
    // The result counts only the 5 new bytes of "small"; the size of the file moved to the backup
    // plays no part in it.
    EXPECT_EQ(zum_zuf_copy(dst.c_str(), src.c_str(), base.c_str(), 0), 5);
    expect_same(base + dst, size);
    EXPECT_EQ(read_file(dst), "small");
}

} // namespace
