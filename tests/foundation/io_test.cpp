// Whole reads and writes: through a pipe that takes less than asked at a time, to the end
// of a file, and at an offset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "support/tmpdir.h"

namespace {

// Checks that read_all, write_all and pwrite_all move the full amount despite short counts, and
// that failures leave errno set. The data is a byte pattern starting 7, 38, 69 that repeats after
// 256 bytes, so a lost or swapped piece of 1000 bytes breaks the comparison. Pipe tests run one
// side in a thread and must close the write end, since the reader waits for end of file; the
// others use scratch files.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
    return s;
}

struct pipe_ends {
    zu::unique_fd read_end, write_end;
};

pipe_ends make_pipe() {
    int fds[2];
    // On failure both ends come back empty, so the tests need to check just one of them.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    return {zu::unique_fd(fds[0]), zu::unique_fd(fds[1])};
}

// More than a pipe holds (64 KiB by default), so both sides see short counts.
constexpr std::size_t kMoreThanAPipe = 1024 * 1024 + 123;

TEST(WholeIo, WriteAllThroughAPipeThatTakesLessAtATime) {
    pipe_ends p = make_pipe();
    ASSERT_TRUE(p.read_end);
    const std::string sent = pattern(kMoreThanAPipe);
    std::string got;
    bool read_ok = false;
    // The reader has to run alongside: with no one draining the pipe, write_all would block for
    // good once it is full.
    std::thread reader([&] { read_ok = zu::read_all(p.read_end.get(), got); });
    const bool write_ok = zu::write_all(p.write_end.get(), sent);
    // Closing the write end is what lets the reader see the end of the data; without it the join
    // below would hang. got and read_ok belong to the thread until that join.
    p.write_end.reset();
    reader.join();
    EXPECT_TRUE(write_ok);
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of bytes.
    EXPECT_TRUE(got == sent);
}

TEST(WholeIo, ReadAllIntoABufferGathersShortReads) {
    pipe_ends p = make_pipe();
    ASSERT_TRUE(p.read_end);
    const std::string sent = pattern(kMoreThanAPipe);
    std::thread writer([&] {
        // Small pieces, so each read returns less than the buffer wants.
        for (std::size_t at = 0; at < sent.size(); at += 1000)
            (void)zu::write_all(p.write_end.get(), sent.data() + at,
                                std::min<std::size_t>(1000, sent.size() - at));
        p.write_end.reset();
    });
    // The buffer is 10 bytes larger than the data, so read_all cannot stop on a full buffer and
    // must go on until end of file.
    std::string buf(sent.size() + 10, 'x');
    const ssize_t n = zu::read_all(p.read_end.get(), buf.data(), buf.size());
    writer.join();
    ASSERT_EQ(n, static_cast<ssize_t>(sent.size()));
    EXPECT_TRUE(buf.compare(0, sent.size(), sent) == 0);
}

TEST(WholeIo, ReadAllStopsAtTheEndOfAFile) {
    zumtest::TmpDir dir;
    struct Case {
        std::size_t size, want;
    };
    // The cases are an empty file, one shorter than the buffer, an exact fit, and one longer: of
    // 200000 bytes the buffer takes 70000 and the string form gets the other 130000.
    for (const Case c : {Case{0, 10}, Case{5, 10}, Case{10, 10}, Case{200000, 70000}}) {
        const std::string content = pattern(c.size);
        const std::string path = dir.write("f", content);
        zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        std::string buf(c.want, '\0');
        const ssize_t n = zu::read_all(fd.get(), buf.data(), buf.size());
        const std::size_t expect = std::min(c.size, c.want);
        ASSERT_EQ(n, static_cast<ssize_t>(expect)) << c.size;
        EXPECT_TRUE(buf.compare(0, expect, content, 0, expect) == 0) << c.size;

        // The string form takes the rest, appended to what it holds.
        std::string rest = "head:";
        ASSERT_TRUE(zu::read_all(fd.get(), rest));
        EXPECT_EQ(rest, "head:" + content.substr(expect)) << c.size;
    }
}

TEST(WholeIo, ErrorsComeBackWithErrno) {
    zumtest::TmpDir dir;
    const std::string path = dir.write("f", "abc");
    zu::unique_fd ro(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(ro);
    // Cleared first, so a value left by an earlier call cannot pass for the one expected.
    errno = 0;
    EXPECT_FALSE(zu::write_all(ro.get(), "x"));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(zu::pwrite_all(ro.get(), "x", 1, 0));
    EXPECT_EQ(errno, EBADF);

    zu::unique_fd wo(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(wo);
    char c;
    errno = 0;
    EXPECT_EQ(zu::read_all(wo.get(), &c, 1), -1);
    EXPECT_EQ(errno, EBADF);
    std::string s;
    EXPECT_FALSE(zu::read_all(wo.get(), s));
}

TEST(WholeIo, PwriteAllWritesAtTheOffsetAndLeavesTheFileOffsetAlone) {
    zumtest::TmpDir dir;
    const std::string path = dir.write("f", "0123456789");
    zu::unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    // Offset 2 differs from the write position 5 and from the end of that write at 8, so any
    // movement of the file offset would show.
    ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);
    ASSERT_TRUE(zu::pwrite_all(fd.get(), "abc", 3, 5));
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 2);
    // Past the end, the file grows with a hole before the data.
    const std::string big = pattern(300000);
    ASSERT_TRUE(zu::pwrite_all(fd.get(), big.data(), big.size(), 20));
    fd.reset();
    // "abc" at offset 5 replaces 567. The file then ends at 10, so writing at 20 leaves ten zero
    // bytes between.
    EXPECT_EQ(zumtest::read_file(path), "01234abc89" + std::string(10, '\0') + big);
}

} // namespace
