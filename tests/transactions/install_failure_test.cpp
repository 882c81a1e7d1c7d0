// How an install fails: at each step the system's files and the inventory are checked
// afterwards, against what that step's failure must undo.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/install.h"
#include "support/fsize_limit.h"
#include "support/tmpfs_mount.h"
#include "transactions/install_fixture.h"
#include "ui/zumui.h"

namespace {

using zumtest::file_entry;
using zumtest::fsize_limit;
using zumtest::pkg_recipe;
using zumtest::read_file;
using zumtest::trace_script;
namespace fs = std::filesystem;

class InstallFailureTest : public zumtest::InstallFixture {
  protected:
    void SetUp() override {
        InstallFixture::SetUp();
        // vote_mode is a global shared by the whole test program, so its value is kept here and
        // put back in TearDown; otherwise later tests would run with 3.
        saved_vote_ = vote_mode;
        vote_mode = 3; // conflicts take their default: replace
    }
    void TearDown() override {
        vote_mode = saved_vote_;
        InstallFixture::TearDown();
    }

    // The destinations of the data files the install wrote, in order.
    std::vector<std::string> written_data() const {
        // Takes the paths from the log instead of a fixed list, because how many files were
        // written depends on the step that failed. Copies of config files are left out, as their
        // source is not under /new/data/.
        std::vector<std::string> out;
        for (const std::string &t : debug_after("zum_install_zuk: Copied ")) {
            // The last " to " separates source and destination, so one inside the source path does
            // no harm. From ".../new/data/usr/bin/tool to /usr/bin/tool", skipping its 4
            // characters leaves "/usr/bin/tool".
            const auto to = t.rfind(" to ");
            if (t.find("/new/data/") != std::string::npos && to != std::string::npos)
                out.push_back(t.substr(to + 4));
        }
        return out;
    }
    bool logged_prefix(const std::string &level, const std::string &prefix) const {
        // rfind with position 0 tries only the start of the text, so it is a prefix test without a
        // search through the whole message.
        for (const std::string &t : log_.texts(level))
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    }

    int saved_vote_ = 0;
};

// The package every row starts from: two new data files and one that replaces a file of
// no package.
pkg_recipe base_recipe() {
    // Returned by value, so each row can change its own copy without touching the others.
    return {.name = "tool",
            .data = {{"/usr/bin/tool", "new tool\n", 0755},
                     {"/usr/share/tool/a", "a\n", 0644},
                     {"/usr/lib/replaced", "new version\n", 0755}}};
}

struct failure_case {
    std::string label;
    // The package, given its stage directory.
    std::function<void(pkg_recipe &, const std::string &)> change;
    // The system before the install, given the package's stage directory.
    std::function<void(zumtest::sandbox &, const std::string &)> setup;
    int result;
    std::string message; // ERROR text, or its beginning when it ends with "*"
    // How the rollback ended: "finished", "nothing" (no backup listed) or "" (none ran).
    std::string rollback;
    bool stage_left;
    bool limit = false; // writes over 1 MiB fail during the install
    // A system directory on a tmpfs of its own ("" none): the backups of its files are
    // copies, which the limit can stop (a link writes no data).
    std::string tmpfs{};
};

void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.label;
}

class FailureRows : public InstallFailureTest,
                    public ::testing::WithParamInterface<failure_case> {};

TEST_P(FailureRows, LeavesTheSystemAsBefore) {
    const failure_case &c = GetParam();
    std::optional<zumtest::tmpfs_mount> mounted;
    if (!c.tmpfs.empty()) {
        mounted.emplace(sb_.real(c.tmpfs));
        if (!mounted->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted->error());
    }
    pkg_recipe recipe = base_recipe();
    if (c.change) c.change(recipe, stage_dir(recipe));
    sb_.put("/usr/lib/replaced", "old version\n", 0600);
    sb_.put("/usr/share/doc/keep", "unrelated\n", 0644);
    if (c.setup) c.setup(sb_, stage_dir(recipe));
    const std::string replaced_before = sb_.content("/usr/lib/replaced");
    const mode_t replaced_mode = sb_.mode("/usr/lib/replaced");

    zumtest::unique_zut item = plan_recipes({recipe});
    ASSERT_NE(item, nullptr);
    int rc;
    {
        std::optional<fsize_limit> limit;
        if (c.limit) limit.emplace(1 << 20);
        rc = zum_exe_install(sb_.handle(), item.get(), nullptr, 0);
    }
    EXPECT_EQ(rc, c.result);
    if (c.message.back() == '*')
        EXPECT_TRUE(logged_prefix("ERROR", c.message.substr(0, c.message.size() - 1))) << c.message;
    else
        EXPECT_TRUE(log_.has("ERROR", c.message)) << c.message;
    EXPECT_TRUE(
        logged("ERROR", "installation of tool failed with rc=" + std::to_string(c.result) + "\n"));

    // Data files: the new ones gone, the replaced one back with its mode.
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_FALSE(sb_.exists("/usr/share/tool/a"));
    EXPECT_EQ(sb_.content("/usr/lib/replaced"), replaced_before);
    EXPECT_EQ(sb_.mode("/usr/lib/replaced"), replaced_mode);
    EXPECT_EQ(sb_.content("/usr/share/doc/keep"), "unrelated\n");
    // The rollback removed exactly the data files this install wrote.
    EXPECT_EQ(debug_after("zum_install_rollback: removing "), written_data());
    EXPECT_EQ(log_.has("ERROR", "zum_install_rollback: finished"), c.rollback == "finished");
    EXPECT_EQ(log_.has("INFO", "zum_install_rollback: no files to restore registered"),
              c.rollback == "nothing");

    // No inventory entry, no action, the stage directory only where clean-up takes it.
    EXPECT_FALSE(sb_.installed("tool"));
    EXPECT_FALSE(fs::exists(sb_.pkgdir("tool")));
    EXPECT_FALSE(fs::is_regular_file(sb_.file_index("tool")));
    EXPECT_EQ(fs::exists(stage_dir(recipe)), c.stage_left);
    EXPECT_TRUE(fs::exists(stage_file(recipe)));
    EXPECT_EQ(sb_.action_log(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailureRows,
    ::testing::Values(
        failure_case{"pre_install_script",
                     [](pkg_recipe &s, const std::string &) {
                         s.init = {{"/00-add.sh", "exit 3\n", 0755}};
                     },
                     nullptr, 3 << 8, "zum_install_zuk: pre-install script got an error, aborting",
                     "", false},
        failure_case{"data_copy_obstructed",
                     [](pkg_recipe &s, const std::string &) {
                         s.data.push_back({"/opt/blocked/file", "x\n"});
                     },
                     [](zumtest::sandbox &sb, const std::string &) {
                         sb.put("/opt/blocked", "obstruction\n");
                     },
                     -1, "zum_install_zuk: Failed to install *", "finished", false},
        failure_case{"data_backup_over_size_limit", nullptr,
                     [](zumtest::sandbox &sb, const std::string &) {
                         sb.put("/usr/lib/replaced", std::string(4 << 20, 'x'), 0600);
                     },
                     -1, "zum_install_zuk: Failed to install *", "nothing", false, true,
                     "/usr/lib"},
        // A stage left by an earlier run is cleared before the unpack, so the obstruction
        // comes from the pre-install script, after it.
        failure_case{
            "backup_not_recordable",
            [](pkg_recipe &s, const std::string &stage) {
                s.init = {{"/00-add.sh", "/bin/mkdir -p '" + stage + "/old/index.txt'\n", 0755}};
            },
            nullptr, -1, "zum_install_zuk: Failed to install *", "finished", false},
        failure_case{"config_copy_obstructed",
                     [](pkg_recipe &s, const std::string &) {
                         s.conf = {{"/etc/blocked/tool.conf", "c\n"}};
                     },
                     [](zumtest::sandbox &sb, const std::string &) {
                         sb.put("/etc/blocked", "obstruction\n");
                     },
                     -1, "zum_install_zuk: Failed to install *", "finished", false},
        failure_case{"post_install_script",
                     [](pkg_recipe &s, const std::string &) {
                         s.init = {{"/99-add.sh", "exit 1\n", 0755}};
                     },
                     nullptr, 1 << 8, "zum_install_zuk: post-install script got an error, aborting",
                     "finished", false},
        failure_case{"registration_inst_txt",
                     [](pkg_recipe &s, const std::string &) {
                         s.info.push_back({"/inst.txt/in-the-way", "x\n"});
                     },
                     nullptr, -1,
                     "zum_install_zuk: Failed to write install info for package tool_x86_64_1.0",
                     "finished", false},
        failure_case{"registration_file_index", nullptr,
                     [](zumtest::sandbox &sb, const std::string &) {
                         fs::create_directories(sb.file_index(".tool.new") + "/in-the-way");
                     },
                     -1, "zum_install_zuk: Failed to write fileindex for package tool_x86_64_1.0",
                     "finished", false},
        failure_case{"registration_conf_files",
                     [](pkg_recipe &s, const std::string &) {
                         s.conf = {{"/etc/tool.conf", "c\n"}};
                         s.info.push_back({"/conf", "obstruction\n"});
                     },
                     nullptr, -1,
                     "zum_install_zuk: Failed to copy conf files for package tool_x86_64_1.0",
                     "finished", false}),
    [](const auto &info) { return info.param.label; });

} // namespace

namespace {

// The plan is made under the fixture's lock, which is given up only afterwards. The package must
// not even reach the stage area, so the refusal comes before staging.
TEST_F(InstallFailureTest, WithoutTheLockNothingIsDone) {
    const pkg_recipe tool = base_recipe();
    zumtest::unique_zut item = plan_recipes({tool});
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(zum_unlock(sb_.handle()), 0);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    EXPECT_TRUE(log_.has("ERROR", "zum_exe_install: no lock on local repository"));
    EXPECT_FALSE(fs::exists(stage_file(tool)));
    expect_nothing_of(tool);
}

TEST_F(InstallFailureTest, AStagingFailureInstallsNothing) {
    const std::string trace = sb_.tmp().file("trace");
    // The scripts of both packages append to one trace file, so its absence at the end proves that
    // neither ran.
    const pkg_recipe app{.name = "app",
                         .depends = {"dep"},
                         .data = {{"/usr/bin/app", "app\n"}},
                         .init = {trace_script("/99-cfg.sh", trace, "cfg app")}};
    const pkg_recipe dep{.name = "dep",
                         .data = {{"/usr/lib/dep", "dep\n"}},
                         .init = {trace_script("/99-cfg.sh", trace, "cfg dep")}};
    zumtest::unique_zut item = plan_recipes({app, dep});
    ASSERT_NE(item, nullptr);
    const std::string dep_file = sb_.repo() + "/dep-1.0.zuk";
    // Removed after planning: the plan still holds the dependency, and copying it to the stage
    // area is what fails.
    ASSERT_TRUE(fs::remove(dep_file));
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    EXPECT_TRUE(log_.has("ERROR",
                         "zum_exe_install: Failed to copy " + dep_file + " to " + stage_file(dep)));
    // The main package was staged first and stays; nothing ran.
    EXPECT_TRUE(fs::exists(stage_file(app)));
    expect_nothing_of(app);
    expect_nothing_of(dep);
    EXPECT_FALSE(fs::exists(trace));
    EXPECT_EQ(sb_.action_log(), "");
    // SetUp clears this list and registers the recorder, so an empty list means that the install
    // reported no step at all.
    EXPECT_TRUE(zumtest::progress_log().empty());
}

TEST_F(InstallFailureTest, AnUnreadablePackageFileIsLeftForCleanUp) {
    const pkg_recipe tool = base_recipe();
    zumtest::unique_zut item = plan_recipes({tool});
    ASSERT_NE(item, nullptr);
    // Spoil the payload after planning: the signature no longer matches.
    const std::string file = sb_.repo() + "/tool-1.0.zuk";
    std::string bytes = read_file(file);
    // Overwrites the last 64 bytes and keeps the length. The file must have at least 64 bytes:
    // with 40, the unsigned 40 - 64 would wrap to a huge start value and the loop would change
    // nothing.
    for (std::size_t i = bytes.size() - 64; i < bytes.size(); ++i) bytes[i] = '\x5a';
    zumtest::sandbox::write(file, bytes);
    sb_.put("/usr/lib/replaced", "old version\n", 0600);

    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    const auto stage = stage_dir(tool);
    EXPECT_TRUE(log_.has("ERROR", "zum_install_zuk: Failure unpacking " + stage_file(tool) +
                                      " to " + stage + "/new"));
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_EQ(sb_.content("/usr/lib/replaced"), "old version\n");
    EXPECT_FALSE(sb_.installed("tool"));
    // Unlike the rows above, where the stage directory is removed, a failure to unpack leaves it
    // in place.
    EXPECT_TRUE(fs::exists(stage));
}

// What an earlier run left in the stage directory neither reaches the system nor breaks the
// backups: it goes before the unpack.
TEST_F(InstallFailureTest, AStageLeftByAnEarlierRunIsClearedFirst) {
    const pkg_recipe tool = base_recipe();
    const std::string stage = stage_dir(tool);
    fs::create_directories(stage + "/new/data/usr/bin");
    zumtest::sandbox::write(stage + "/new/data/usr/bin/stale", "stale\n");
    fs::create_directories(stage + "/old/index.txt");
    sb_.put("/usr/lib/replaced", "old version\n", 0600);
    zumtest::unique_zut item = plan_recipes({tool});
    ASSERT_NE(item, nullptr);

    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_TRUE(sb_.installed("tool"));
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "new tool\n");
    EXPECT_EQ(sb_.content("/usr/lib/replaced"), "new version\n");
    EXPECT_FALSE(sb_.exists("/usr/bin/stale"));
    EXPECT_FALSE(fs::exists(stage));
}

} // namespace
