// Opening an inventory directory below the system root without following any link, with
// openat2 and with the walk the engine falls back on where the kernel has no openat2 (a
// child whose openat2 fails with ENOSYS, as on an old kernel).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "engine/paths.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;

// Makes openat2 fail with ENOSYS for this process from now on.
bool without_openat2() {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

struct open_case {
    const char *name;
    const char *rel; // below the root
    int mode;        // 0: not created
    int err;         // 0: opens
};

const open_case kCases[] = {
    {"PlainDirectory", "/a/b", 0, 0},
    {"LinkAsTheLastName", "/link", 0, ENOTDIR}, // O_DIRECTORY and O_NOFOLLOW meet a link
    {"LinkOnTheWay", "/link/b", 0, ELOOP},
    {"MissingIsMade", "/a/made", 0750, 0},
    {"MissingWithoutAModeIsNot", "/a/missing", 0, ENOENT},
    {"ClimbAboveTheRoot", "/../outside", 0, EXDEV},
    {"FileIsNoDirectory", "/a/file", 0, ENOTDIR},
};

class OpenRealDir : public ::testing::TestWithParam<std::tuple<open_case, bool>> {};

// errno of zum_open_real_dir, 0 when it opened a directory, in this process or in a child
// without openat2.
int attempt(const std::string &path, int mode, bool fallback) {
    if (!fallback) {
        const int fd = zum_open_real_dir(path.c_str(), mode);
        const int err = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        return err;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!without_openat2()) ::_exit(200);
        // openat2 is gone indeed.
        if (::syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) != -1 || errno != ENOSYS)
            ::_exit(201);
        const int fd = zum_open_real_dir(path.c_str(), mode);
        ::_exit(fd < 0 ? errno : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_P(OpenRealDir, FollowsNoLink) {
    const auto &[c, fallback] = GetParam();
    zumtest::TmpDir tmp;
    const std::string root = tmp.file("root");
    fs::create_directories(root + "/a/b");
    fs::create_directory_symlink("a", root + "/link");
    std::FILE *f = std::fopen((root + "/a/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    zumtest::sysroot_guard guard(root);

    EXPECT_EQ(attempt(root + c.rel, c.mode, fallback), c.err);
    if (c.mode && !c.err) {
        struct stat st {};
        ASSERT_EQ(::lstat((root + c.rel).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRealDir,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithoutOpenat2" : "");
                         });

} // namespace
