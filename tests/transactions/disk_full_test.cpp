// An install whose stage area, or the file system its data files go to, fills up while its
// payload is unpacked: the user is told the disk is full, not that the package's content does
// not match its hash lists, and nothing of the package is left, not even under a temporary
// name.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/tmpfs_mount.h"
#include "transactions/install_fixture.h"

namespace {

using zumtest::pkg_recipe;

// The stage area to fill once the request has passed its free-space check.
std::string &to_fill() {
    static std::string path;
    return path;
}

// Called as each package's transaction starts: takes all but a little of the stage area.
void fill_stage_area(const char *, const char *, int, int) {
    if (to_fill().empty()) return;
    const std::string filler = to_fill() + "/filler";
    to_fill().clear();
    FILE *f = std::fopen(filler.c_str(), "w");
    if (!f) return;
    std::string block(4096, 'x');
    // Leaves about 16 kB, far less than the payload unpacks to.
    struct statvfs sv {};
    while (::statvfs(filler.c_str(), &sv) == 0 && sv.f_bavail * sv.f_frsize > (16u << 10) &&
           std::fwrite(block.data(), 1, block.size(), f) == block.size())
        std::fflush(f);
    std::fclose(f);
}

class DiskFullTest : public zumtest::InstallFixture {
  protected:
    void TearDown() override {
        if (mounted_) ::umount2(stage_.c_str(), MNT_DETACH);
        InstallFixture::TearDown();
    }
    // A small file system of its own for the stage area; false where mounting is refused.
    bool small_stage_area(const char *size) {
        stage_ = sb_.inventory() + "/stagearea";
        std::string opts = std::string("size=") + size + ",mode=0700";
        mounted_ = ::mount("none", stage_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
        return mounted_;
    }
    std::string stage_;
    bool mounted_ = false;
};

// Compresses to little, unpacks to far more than the file systems below hold, and has no run
// of zeros a writer could leave as a hole.
std::string big_text() {
    std::string big;
    for (int i = 0; big.size() < 4u << 20; ++i) big += "line " + std::to_string(i) + "\n";
    return big;
}

// The names in the directory dir (a real path).
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

TEST_F(DiskFullTest, AFullStageAreaWhileUnpackingSaysTheDiskIsFull) {
    // The data files go straight to the system; a configuration file is unpacked into the
    // stage area.
    const pkg_recipe big_pkg{.name = "big",
                             .data = {{"/usr/share/big.txt", "small\n"}},
                             .conf = {{"/etc/big.conf", big_text()}}};
    zumtest::unique_zut item = plan_recipes({big_pkg});
    ASSERT_NE(item, nullptr);
    if (!small_stage_area("16m")) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    to_fill() = stage_;
    zum_set_progress(fill_stage_area);
    EXPECT_NE(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_TRUE(to_fill().empty()) << "the stage area was never filled";
    EXPECT_FALSE(sb_.installed("big"));
    EXPECT_FALSE(sb_.exists("/usr/share/big.txt"));
    EXPECT_FALSE(sb_.exists("/etc/big.conf"));
    if (sb_.exists("/usr/share")) {
        EXPECT_EQ(names_in(sb_.real("/usr/share")), std::vector<std::string>{});
    }
    bool said_full = false;
    for (const std::string &t : log_.texts("ERROR"))
        said_full = said_full || t.find("the disk is full") != std::string::npos;
    EXPECT_TRUE(said_full) << log_.text();
    for (const std::string &t : log_.texts("ERROR"))
        EXPECT_EQ(t.find("mismatch"), std::string::npos) << t;
}

TEST_F(DiskFullTest, AFullFileSystemOfTheDataFilesSaysTheDiskIsFullAndLeavesNothing) {
    const pkg_recipe big_pkg{.name = "big", .data = {{"/usr/share/big/big.txt", big_text()}}};
    zumtest::unique_zut item = plan_recipes({big_pkg});
    ASSERT_NE(item, nullptr);
    zumtest::tmpfs_mount small(sb_.real("/usr/share"), "size=16m,mode=0755");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(small.error());
    // Filled once the request has passed its free-space check, as the stage area above.
    to_fill() = sb_.real("/usr/share");
    zum_set_progress(fill_stage_area);
    EXPECT_NE(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_TRUE(to_fill().empty()) << "the file system was never filled";
    EXPECT_FALSE(sb_.installed("big"));
    // Neither the file under its temporary name nor the directory made for it stays.
    EXPECT_EQ(names_in(sb_.real("/usr/share")), std::vector<std::string>{"filler"});
    bool said_full = false;
    for (const std::string &t : log_.texts("ERROR"))
        said_full = said_full || t.find("the disk is full") != std::string::npos;
    EXPECT_TRUE(said_full) << log_.text();
    for (const std::string &t : log_.texts("ERROR"))
        EXPECT_EQ(t.find("mismatch"), std::string::npos) << t;
}

} // namespace
