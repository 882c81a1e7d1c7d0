// A package whose files lie on two file systems: a tmpfs mounted inside the system root
// holds part of its data, so that the backups of those files cannot be links into the
// stage area and are copied, while the rest are kept as the files themselves. Install,
// update, a failed update, a failed removal and the removal must each leave the system as
// they should. Skipped where mounting is refused (no privilege to mount).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "support/tmpfs_mount.h"
#include "transactions/update_fixture.h"

namespace {

using updtest::pkg_recipe;
namespace fs = std::filesystem;

constexpr const char *kMounted = "/usr/share/app";

class CrossFsTest : public updtest::update_test {
  protected:
    void SetUp() override {
        mount_point_ = sb.real(kMounted);
        mounted_.emplace(mount_point_, "size=4m,mode=0755");
        if (!mounted_->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted_->error());
        marker_ = sb.root() + "/../refuse-removal";
    }
    void TearDown() override { mounted_.reset(); }

    struct stat status(const std::string &sys) {
        struct stat st {};
        EXPECT_EQ(::lstat(sb.real(sys).c_str(), &st), 0) << sys;
        return st;
    }
    // Version 2.0 of app, with a post-install script that exits with status.
    pkg_recipe v2(int post_install_status) {
        pkg_recipe v = updtest::app_v2();
        v.init = {{"/99-add.sh", "exit " + std::to_string(post_install_status) + "\n", 0755},
                  {"/99-del.sh", "[ -e '" + marker_ + "' ] && exit 1\nexit 0\n", 0755}};
        return v;
    }
    int remove_app() {
        if (!h()->locked && !sb.lock()) return -101;
        zut *raw = nullptr;
        updtest::unique_zut item(zum_pre_delete(h(), "app", 0, &raw));
        if (!item) return -100;
        return zum_exe_delete(h(), item.get());
    }

    std::string mount_point_, marker_;
    std::optional<zumtest::tmpfs_mount> mounted_;
};

TEST_F(CrossFsTest, UpdateRollbackAndRemovalAcrossFileSystems) {
    ASSERT_EQ(install(updtest::app_v1()), 0);
    ASSERT_NE(status("/usr/bin/app").st_dev, status("/usr/share/app/keep.txt").st_dev);
    // A file of the root's file system whose owner a copy would not keep.
    ASSERT_EQ(::chown(sb.real("/usr/bin/app").c_str(), 1234, 1234), 0);
    const updtest::tree before = system_tree();
    const struct stat app_before = status("/usr/bin/app");

    // The failed update puts back every file, across both file systems.
    EXPECT_NE(update(v2(1)), 0);
    EXPECT_EQ(system_tree(), before);
    EXPECT_EQ(installed_version("app"), "1.0");
    const struct stat app_back = status("/usr/bin/app");
    EXPECT_EQ(app_back.st_ino, app_before.st_ino) << "the backup is the file itself";
    EXPECT_EQ(app_back.st_uid, 1234u);
    EXPECT_EQ(app_back.st_gid, 1234u);
    EXPECT_NE(status("/usr/share/app/keep.txt").st_dev, app_back.st_dev);

    ASSERT_EQ(update(v2(0)), 0);
    EXPECT_EQ(installed_version("app"), "2.0");
    EXPECT_EQ(zumtest::read_file(sb.real("/usr/share/app/keep.txt")), "keep two\n");
    EXPECT_EQ(zumtest::read_file(sb.real("/usr/share/app/new.txt")), "new two\n");
    EXPECT_FALSE(fs::exists(sb.real("/usr/share/app/old.txt")));
    EXPECT_EQ(status("/usr/bin/app").st_mode & 07777, 0750u);
    EXPECT_FALSE(fs::exists(sb.inventory() + "/stagearea/app_x86_64_2.0"));

    // A removal whose post-delete script fails brings every file back.
    const updtest::tree updated = system_tree();
    std::ofstream(marker_).put('\n');
    EXPECT_NE(remove_app(), 0);
    EXPECT_EQ(system_tree(), updated);
    EXPECT_TRUE(sb.installed("app"));

    fs::remove(marker_);
    ASSERT_EQ(remove_app(), 0);
    EXPECT_FALSE(sb.installed("app"));
    for (const char *gone : {"/usr/bin/app", "/usr/share/app/keep.txt", "/usr/share/app/new.txt"})
        EXPECT_FALSE(fs::exists(sb.real(gone))) << gone;
    EXPECT_TRUE(fs::is_empty(mount_point_));
}

} // namespace
