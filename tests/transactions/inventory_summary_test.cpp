// The installed directory's summary across transactions: what the lock holder writes when the
// lock goes is what a walk of the directory makes, and nothing is written before then.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/inventory_summary.h"
#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "transactions/update_fixture.h"

namespace updtest {
namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SummaryTxn : public update_test {
  protected:
    std::string path() { return zu::inventory::summary_path(h()); }

    // The summary the lock holder left, read back.
    zu::inventory::summary stored() {
        std::optional<zu::inventory::summary> s = zu::inventory::parse_summary(slurp(path()));
        EXPECT_TRUE(s) << "no summary that reads at " << path();
        return s ? *s : zu::inventory::summary{};
    }

    // The summary a lock holder makes by walking the directory, with no summary to start from.
    zu::inventory::summary walked() {
        fs::remove(path());
        zum_handle *other = zum_open(sb.inventory().c_str(), sb.conf().c_str());
        EXPECT_TRUE(other && zum_lock(other) == 0);
        arr_free(zum_list_arr(other, 0));
        zum_close(other);
        return stored();
    }

    // Releases the lock, so that the summary is written, and checks it against the walk.
    void expect_summary_is_the_walk() {
        ASSERT_EQ(zum_unlock(h()), 0);
        const zu::inventory::summary after = stored();
        EXPECT_EQ(after, walked());
        int packages = 0;
        for (const auto &e : after.entries)
            packages += e.what == zu::inventory::summary_entry::package;
        EXPECT_EQ(packages, count());
    }

    int count() {
        zu::unique_arr names(zum_list_arr(h(), 0));
        int n = 0;
        for (char **p = names.get(); p && *p; ++p) ++n;
        return n;
    }

    int remove(const std::string &name) {
        if (!h()->locked && !sb.lock()) return -101;
        zut *raw = nullptr;
        unique_zut item(zum_pre_delete(h(), name.c_str(), 0, &raw));
        if (!item) return -100;
        return zum_exe_delete(h(), item.get());
    }
};

TEST_F(SummaryTxn, AfterInstallUpdateAndRemovalItIsWhatAWalkMakes) {
    pkg_recipe other;
    other.name = "other";
    other.data = {{"/usr/share/other/a.txt", "a\n"}};
    ASSERT_EQ(install(other), 0);
    // A listing by the lock holder before the changes, so that there is a summary to carry.
    arr_free(zum_list_arr(h(), 0));
    ASSERT_EQ(install(app_v1()), 0);
    expect_summary_is_the_walk();
    EXPECT_EQ(count(), 2);

    ASSERT_EQ(update(app_v2()), 0);
    expect_summary_is_the_walk();
    EXPECT_EQ(installed_version("app"), "2.0");

    ASSERT_EQ(remove("other"), 0);
    expect_summary_is_the_walk();
    EXPECT_EQ(count(), 1);
}

TEST_F(SummaryTxn, CommitStepsLeaveTheFileAloneUntilTheLockGoes) {
    pkg_recipe other;
    other.name = "other";
    ASSERT_EQ(install(other), 0);
    ASSERT_EQ(install(app_v1()), 0);
    arr_free(zum_list_arr(h(), 0));
    ASSERT_EQ(zum_unlock(h()), 0);
    const std::string before = slurp(path());
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(remove("other"), 0);
    ASSERT_EQ(update(app_v2()), 0);
    // A crash here leaves the file of before, which no longer describes the directory.
    EXPECT_EQ(slurp(path()), before);
    zuk_info **list = nullptr;
    EXPECT_EQ(zum_list_zui(h(), nullptr, 0, &list), 1);
    ASSERT_TRUE(list && list[0]);
    EXPECT_STREQ(list[0]->version, "2.0");
    zum_zui_list_free(list);
    expect_summary_is_the_walk();
}

} // namespace
} // namespace updtest
