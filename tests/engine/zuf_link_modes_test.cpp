// Hard links between files of a package: whatever type and mode the linking entry claims
// (a symbolic link's mode is no mode of a file, but the linked file gets it), it gives the
// file it joins no set-ID bits.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;

struct link_case {
    const char *label;
    mode_t type; // of the second name of the inode
    mode_t perm;
    const char *data;    // of a regular file
    const char *symlink; // what a symbolic link entry says it points to
};

void PrintTo(const link_case &c, std::ostream *os) {
    *os << c.label;
}

class ZufLinkModesTest : public testing::TestWithParam<link_case> {};

TEST_P(ZufLinkModesTest, TheLinkedFileGetsNoSetIdBits) {
    const link_case &c = GetParam();
    package_lab lab;
    lab.trust(certificate().get());
    const std::string target = lab.file("target");
    fs::create_directories(target);
    // The cpio reader makes the second name of inode 99 a hard link to the first.
    const std::string pkg =
        lab.raw_package("links.zuk", {{"data", AE_IFDIR, 0755},
                                      {"data/file", AE_IFREG, 0755, "", "", 99, 2},
                                      {"data/second", c.type, c.perm, c.data, c.symlink, 99, 2}});
    zumtest::log_capture log;
    zumtest::cwd_guard cwd;
    testing::internal::CaptureStderr();
    zum_zuf_extract(lab.handle(), pkg.c_str(), target.c_str(), 1);
    testing::internal::GetCapturedStderr();
    for (const char *name : {"/data/file", "/data/second"}) {
        struct stat st {};
        if (::lstat((target + name).c_str(), &st) != 0) continue;
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << name << " of " << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ZufLinkModesTest,
    testing::Values(link_case{"regular_set_uid", AE_IFREG, 04755, "content", ""},
                    link_case{"symlink_typed_set_gid", AE_IFLNK, 02000, "", "shared"},
                    link_case{"symlink_typed_set_uid", AE_IFLNK, 04777, "", "shared"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
