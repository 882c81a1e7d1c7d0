// Removal with and without a purge: the configuration files of a package, and the new
// versions an update left beside them, stay on the system unless the removal purges; a
// purge that fails brings them back.
#include <string>

#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

constexpr const char *kConf = "/etc/app.conf";
constexpr const char *kBeside = "/etc/app.conf.zum-new";

class purge_test : public update_test {
  protected:
    // app 1.0 installed, its configuration file edited by the user, and 2.0's version of it
    // beside it.
    void SetUp() override {
        pkg_recipe one = app_v1();
        one.conf.push_back({"/etc/app.d/extra.conf", "extra one\n", 0600});
        ASSERT_EQ(install(one), 0);
        sb.put(kConf, "mine\n");
        pkg_recipe two = app_v2();
        two.conf.push_back({"/etc/app.d/extra.conf", "extra one\n", 0600});
        two.init = post_delete_;
        ASSERT_EQ(update(two), 0);
        ASSERT_TRUE(sb.exists(kBeside));
    }

    int remove(int flags) {
        zut *raw = nullptr;
        unique_zut item(zum_pre_delete(h(), "app", 0, &raw));
        if (!item) return -100;
        return zum_exe_delete_ex(h(), item.get(), flags);
    }

    // A post-delete script that fails when the file /fail-delete is on the system.
    std::vector<file_entry> post_delete_ = {
        {"/99-del.sh", "test -e ../../../../fail-delete && exit 4\nexit 0\n", 0755}};
};

TEST_F(purge_test, PlainRemovalKeepsConfigurationFiles) {
    ASSERT_EQ(remove(0), 0);
    EXPECT_FALSE(sb.installed("app"));
    EXPECT_FALSE(sb.exists("/usr/bin/app"));
    EXPECT_EQ(sb.content(kConf), "mine\n");
    EXPECT_EQ(sb.content(kBeside), "conf two\n");
    EXPECT_EQ(sb.content("/etc/app.d/extra.conf"), "extra one\n");
}

TEST_F(purge_test, PurgeTakesConfigurationFilesAndTheirNewVersions) {
    ASSERT_EQ(remove(ZUM_DELETE_PURGE), 0);
    EXPECT_FALSE(sb.installed("app"));
    for (const char *gone : {"/usr/bin/app", kConf, kBeside, "/etc/app.d/extra.conf"})
        EXPECT_FALSE(sb.exists(gone)) << gone;
    EXPECT_FALSE(stage_dir_left("app_x86_64_2.0"));
}

TEST_F(purge_test, PurgePassesOverConfigurationFilesAlreadyGone) {
    fs::remove(sb.real(kConf));
    ASSERT_EQ(remove(ZUM_DELETE_PURGE), 0);
    EXPECT_FALSE(sb.exists(kBeside));
    EXPECT_FALSE(sb.exists("/etc/app.d/extra.conf"));
    EXPECT_FALSE(log.contains("Failed to access registered file /etc/app.conf"));
}

TEST_F(purge_test, PurgeLeavesWhatAnotherPackageRecordsToo) {
    pkg_recipe other{.name = "other", .conf = {{kConf, "other's\n"}}};
    ASSERT_EQ(install(other), 0);
    ASSERT_EQ(remove(ZUM_DELETE_PURGE), 0);
    // The new version beside the file stays with it.
    EXPECT_EQ(sb.content(kConf), "mine\n");
    EXPECT_EQ(sb.content(kBeside), "conf two\n");
    EXPECT_FALSE(sb.exists("/etc/app.d/extra.conf"));
}

TEST_F(purge_test, FailedPurgeBringsThemBack) {
    sb.put("/fail-delete", "");
    EXPECT_NE(remove(ZUM_DELETE_PURGE), 0);
    EXPECT_TRUE(log.has("ERROR", "zum_one_delete: post-delete got an error, aborting"));
    EXPECT_TRUE(sb.installed("app"));
    EXPECT_EQ(sb.content("/usr/bin/app"), "app two\n");
    EXPECT_EQ(sb.content(kConf), "mine\n");
    EXPECT_EQ(sb.content(kBeside), "conf two\n");
    EXPECT_EQ(sb.content("/etc/app.d/extra.conf"), "extra one\n");
    EXPECT_EQ(sb.mode("/etc/app.d/extra.conf"), 0600u);
}

} // namespace
