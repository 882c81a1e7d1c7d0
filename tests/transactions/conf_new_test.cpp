// The new version of a configuration file that an update keeps: written beside the edited
// file as NAME.zum-new, told to the front-end, found among the installed package's files,
// replaced by the next update, and undone with a failed update.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/progress.h"
#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

std::vector<std::pair<std::string, std::string>> kept_seen;

void record_kept(const char *path, const char *beside) {
    kept_seen.emplace_back(path, beside);
}

constexpr const char *kConf = "/etc/app.conf";
constexpr const char *kBeside = "/etc/app.conf.zum-new";

class conf_new_test : public update_test {
  protected:
    conf_new_test() {
        kept_seen.clear();
        zum_set_conf_kept(record_kept);
    }
    ~conf_new_test() override { zum_set_conf_kept(nullptr); }

    static pkg_recipe version(const std::string &v, const std::string &conf, mode_t mode = 0644) {
        pkg_recipe r = app_v1();
        r.version = v;
        r.conf = {{kConf, conf, mode}};
        return r;
    }
    // The pairs zum_zul_conf_new_files gives for app.
    std::vector<std::pair<std::string, std::string>> waiting() {
        std::vector<std::pair<std::string, std::string>> out;
        zu::unique_arr found(zum_zul_conf_new_files(h(), "app"));
        for (char **p = found.get(); p && p[0] && p[1]; p += 2) out.emplace_back(p[0], p[1]);
        return out;
    }
    std::optional<std::string> beside() {
        if (!sb.exists(kBeside)) return std::nullopt;
        return sb.content(kBeside);
    }
};

TEST_F(conf_new_test, EditedFileKeptWithTheNewVersionBesideIt) {
    ASSERT_EQ(install(version("1.0", "conf one\n")), 0);
    sb.put(kConf, "conf by user\n");

    ASSERT_EQ(update(version("2.0", "conf two\n", 0600), 1), 0);

    EXPECT_EQ(sb.content(kConf), "conf by user\n");
    EXPECT_EQ(beside(), "conf two\n");
    EXPECT_EQ(sb.mode(kBeside), 0600u);
    EXPECT_TRUE(log.has("INFO", "keeping modified config file /etc/app.conf"));
    EXPECT_TRUE(log.has("INFO", "writing the new version of /etc/app.conf to "
                                "/etc/app.conf.zum-new"));
    using kept = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(kept_seen, (kept{{kConf, kBeside}}));
    EXPECT_EQ(waiting(), (kept{{kConf, kBeside}}));
    // Never a file of the package's index: removal leaves it like the configuration file.
    for (const std::string &p : index_of("app")) EXPECT_NE(p, kBeside);
}

TEST_F(conf_new_test, NextUpdateReplacesTheNewVersion) {
    ASSERT_EQ(install(version("1.0", "conf one\n")), 0);
    sb.put(kConf, "conf by user\n");
    ASSERT_EQ(update(version("2.0", "conf two\n")), 0);
    kept_seen.clear();

    ASSERT_EQ(update(version("3.0", "conf three\n")), 0);

    EXPECT_EQ(sb.content(kConf), "conf by user\n");
    EXPECT_EQ(beside(), "conf three\n");
    EXPECT_EQ(kept_seen.size(), 1u);
}

// What the update finds (the file as the user left it, a new version from an earlier
// update beside it or not) and what it leaves.
struct found_case {
    const char *name;
    std::optional<std::string> user; // the file's content; nullopt: deleted; "": untouched
    std::optional<std::string> older_beside;
    std::string conf_after;
    std::optional<std::string> beside_after;
    bool told;
};

class conf_new_cases : public conf_new_test, public testing::WithParamInterface<found_case> {};

TEST_P(conf_new_cases, LeavesTheFileAndItsNewVersion) {
    const found_case &c = GetParam();
    ASSERT_EQ(install(version("1.0", "conf one\n")), 0);
    if (!c.user)
        fs::remove(sb.real(kConf));
    else if (!c.user->empty())
        sb.put(kConf, *c.user);
    if (c.older_beside) sb.put(kBeside, *c.older_beside);

    ASSERT_EQ(update(version("2.0", "conf two\n")), 0);

    EXPECT_EQ(sb.content(kConf), c.conf_after);
    EXPECT_EQ(beside(), c.beside_after);
    EXPECT_EQ(kept_seen.size(), c.told ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    found, conf_new_cases,
    testing::Values(
        found_case{"edited", "mine\n", std::nullopt, "mine\n", "conf two\n", true},
        found_case{"edited_older_beside", "mine\n", "conf one\n", "mine\n", "conf two\n", true},
        found_case{"untouched", "", std::nullopt, "conf two\n", std::nullopt, false},
        // Once the file follows the new version, an older new version is stale.
        found_case{"untouched_older_beside", "", "conf zero\n", "conf two\n", std::nullopt, false},
        found_case{"deleted_older_beside", std::nullopt, "conf zero\n", "conf two\n", std::nullopt,
                   false},
        // The user made the change the new version brings: nothing to merge.
        found_case{"edited_as_new", "conf two\n", "conf zero\n", "conf two\n", std::nullopt,
                   false}),
    [](const testing::TestParamInfo<found_case> &i) { return std::string(i.param.name); });

// A failed update leaves no new version of its own and brings back the one it replaced.
struct failed_case {
    const char *name;
    std::optional<std::string> older_beside;
};

class conf_new_failed : public conf_new_test, public testing::WithParamInterface<failed_case> {};

TEST_P(conf_new_failed, PostInstallFailureUndoesTheNewVersion) {
    const failed_case &c = GetParam();
    ASSERT_EQ(install(version("1.0", "conf one\n")), 0);
    sb.put(kConf, "mine\n");
    if (c.older_beside) sb.put(kBeside, *c.older_beside, 0640);
    pkg_recipe two = version("2.0", "conf two\n");
    two.init = {{"/99-add.sh", "exit 3\n", 0755}};

    EXPECT_NE(update(two), 0);

    EXPECT_EQ(installed_version("app"), "1.0");
    EXPECT_EQ(sb.content(kConf), "mine\n");
    EXPECT_EQ(beside(), c.older_beside);
    EXPECT_EQ(sb.mode(kBeside), c.older_beside ? 0640u : 0u);
    EXPECT_TRUE(kept_seen.empty());
    EXPECT_FALSE(stage_dir_left("app_x86_64_2.0"));
}

INSTANTIATE_TEST_SUITE_P(failed, conf_new_failed,
                         testing::Values(failed_case{"none_before", std::nullopt},
                                         failed_case{"older_before", "conf zero\n"}),
                         [](const testing::TestParamInfo<failed_case> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
