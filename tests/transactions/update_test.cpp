// Update requests run end to end in a sandboxed system: what happens to the files of both
// versions, configuration files, the installation history, new dependencies, the action
// log and conflicts with files already on the system.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/progress.h"
#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

// Takes the list by value, so a braced list can be passed and the caller's own list keeps its
// order. Expected file lists can then be written in any order and still match index_of.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The lines of the action log, without their timestamps.
std::vector<std::string> action_lines(const zumtest::sandbox &sb) {
    std::vector<std::string> out;
    std::istringstream in(sb.action_log());
    // Only a line longer than 21 characters loses its first 21; a shorter one is kept whole,
    // because substr(21) throws when the line has fewer than 21 characters.
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 21 ? line.substr(21) : line);
    return out;
}

// One update covers each fate a data file can have: shared files are overwritten, new ones added,
// old.txt is deleted, and gone.txt, which left the disk before the update, needs no work at all.
TEST_F(update_test, OverwritesSharedFilesAndRemovesObsoleteOnes) {
    pkg_recipe v1 = app_v1();
    // The file goes into the recipe before the install, so version 1.0 owns it on record. Deleting
    // it from disk afterwards leaves the record and the disk in disagreement.
    v1.data.push_back({"/usr/share/app/gone.txt", "gone one\n"});
    ASSERT_EQ(install(v1), 0);
    // A file of the old version that is already missing is not an obsolete file.
    fs::remove(sb.real("/usr/share/app/gone.txt"));

    ASSERT_EQ(update(app_v2()), 0);

    EXPECT_EQ(sb.content("/usr/bin/app"), "app two\n");
    // The mode is checked next to the content, so an update that rewrote the bytes but left other
    // permission bits would fail here.
    EXPECT_EQ(sb.mode("/usr/bin/app"), 0750u);
    EXPECT_EQ(sb.content("/usr/share/app/keep.txt"), "keep two\n");
    EXPECT_EQ(sb.content("/usr/share/app/new.txt"), "new two\n");
    EXPECT_FALSE(sb.exists("/usr/share/app/old.txt"));
    EXPECT_FALSE(sb.exists("/usr/share/app/gone.txt"));
    EXPECT_TRUE(log.has("DEBUG", "zum_chk_local_update: /usr/share/app/old.txt is not in new "
                                 "files, adding it to del_files"));
    // old.txt and gone.txt are both absent afterwards, so the exists checks cannot tell them
    // apart. Only the missing message shows that gone.txt was never listed for deletion.
    EXPECT_FALSE(log.contains("/usr/share/app/gone.txt is not in new files"));
    EXPECT_TRUE(log.has("DEBUG", "zum_chk_local_update: /usr/bin/app is on disk and belongs to "
                                 "the old package, adding it to add_files"));

    EXPECT_EQ(installed_version("app"), "2.0");
    // The whole list is compared, so a leftover entry for old.txt or gone.txt fails as surely as a
    // missing one for new.txt.
    EXPECT_EQ(index_of("app"),
              sorted({"/usr/bin/app", "/usr/share/app/keep.txt", "/usr/share/app/new.txt"}));
    // Nothing of the swap or the stage stays behind.
    for (const char *left :
         {"installed/.app.new", "installed/.app.old", "fileindex/.app.new", "fileindex/.app.old"})
        EXPECT_FALSE(fs::exists(sb.inventory() + "/" + left)) << left;
    EXPECT_FALSE(stage_dir_left("app_x86_64_2.0"));
    EXPECT_EQ(action_lines(sb).back(), "updated app_x86_64_1.0 to app_x86_64_2.0 as requested by "
                                       "user");
    EXPECT_TRUE(log.has("INFO", "update of app succeeded"));
}

// Each script appends one line to a common file, which turns the order of running into the order
// of lines.
TEST_F(update_test, ScriptsSeeBothVersionsAndTheConfigurationScriptRunsLast) {
    ASSERT_EQ(install(app_v1()), 0);
    pkg_recipe v2 = app_v2();
    // The path is pasted into the script text inside single quotes, so the shell takes it
    // literally. The ZUM_ and ZUK_ variables stand in double quotes and are expanded only when the
    // script runs.
    const std::string seen = sb.real("/scripts-seen");
    v2.init = {
        {"/00-add.sh",
         "echo \"pre $ZUM_MODE $ZUK_VERSION_OLD $ZUK_VERSION_NEW\" >> '" + seen + "'\n", 0755},
        {"/99-add.sh",
         "echo \"post $ZUM_MODE $ZUK_VERSION_OLD $ZUK_VERSION_NEW\" >> '" + seen + "'\n", 0755},
        {"/99-cfg.sh", "echo \"cfg $ZUK_VERSION\" >> '" + seen + "'\n", 0755}};

    ASSERT_EQ(update(v2), 0);

    // One comparison checks the number of runs, their order and the variables: the two add scripts
    // see 1.0 as old and 2.0 as new, and the cfg script, which shares the number 99 with one of
    // them, comes last and sees 2.0.
    EXPECT_EQ(zumtest::read_file(seen), "pre UPDATE 1.0 2.0\npost UPDATE 1.0 2.0\ncfg 2.0\n");
    EXPECT_TRUE(log.has("DEBUG", "zum_update_zuk: Found 99-cfg, registered"));
}

// One configuration file of the table: what the user did to it after the install, and
// what it holds after the update.
struct conf_case {
    // Must be "/etc/" followed by a one-letter name, because the test takes the character at
    // position 5 as the base of the contents: "/etc/a.conf" gives "a one", "a two" and "a by
    // user".
    std::string path;
    // When false, only the new version ships the file, so whatever is on disk before the update
    // came from the user alone.
    bool shipped_by_v1;
    // The test writes the same user text for changed and created; what separates them is
    // shipped_by_v1. For untouched it does nothing between install and update.
    enum { untouched, changed, deleted, created } user;
    std::string expected;
    std::string verbose_line; // "" when none of the three is logged
};

// All four files go through a single install and a single update, so the decision has to be made
// per file and not once for the package.
TEST_F(update_test, ConfigurationFilesFollowTheTable) {
    const std::vector<conf_case> cases = {
        {"/etc/a.conf", true, conf_case::untouched, "a two\n",
         "overwriting unmodified config file /etc/a.conf"},
        {"/etc/b.conf", true, conf_case::changed, "b by user\n",
         "keeping modified config file /etc/b.conf"},
        {"/etc/c.conf", true, conf_case::deleted, "c two\n",
         "installing missing config file /etc/c.conf"},
        {"/etc/d.conf", false, conf_case::created, "d by user\n", ""},
    };
    pkg_recipe v1 = app_v1(), v2 = app_v2();
    // The lists that come with the two recipes are emptied first, so that the table alone decides
    // which configuration files are shipped.
    v1.conf.clear();
    v2.conf.clear();
    for (const conf_case &c : cases) {
        const std::string base = c.path.substr(5, 1);
        if (c.shipped_by_v1) v1.conf.push_back({c.path, base + " one\n"});
        v2.conf.push_back({c.path, base + " two\n"});
    }
    ASSERT_EQ(install(v1), 0);
    for (const conf_case &c : cases) {
        const std::string base = c.path.substr(5, 1);
        if (c.user == conf_case::changed || c.user == conf_case::created)
            sb.put(c.path, base + " by user\n");
        if (c.user == conf_case::deleted) fs::remove(sb.real(c.path));
    }

    ASSERT_EQ(update(v2, 1), 0);

    for (const conf_case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sb.content(c.path), c.expected);
        // The pristine copy is always what the new version shipped.
        EXPECT_EQ(zumtest::read_file(sb.pkgdir("app") + "/conf" + c.path),
                  c.path.substr(5, 1) + " two\n");
        // Each wording is looked up for each file and must be present exactly when it equals
        // verbose_line. For /etc/b.conf only "keeping modified" may appear; for /etc/d.conf none
        // of the three may.
        for (const char *word :
             {"overwriting unmodified", "keeping modified", "installing missing"}) {
            const std::string line = std::string(word) + " config file " + c.path;
            EXPECT_EQ(log.has("INFO", line), line == c.verbose_line) << line;
        }
    }
    EXPECT_TRUE(log.has("DEBUG", "zum_update_zuk: keeping existing config"));
}

// The record of app is read after the install and after each of two updates, and the three
// snapshots are compared to see what an update carries over and what it adds.
TEST_F(update_test, HistoryKeepsTheFirstInstallAndEveryUpdate) {
    pkg_recipe top{.name = "top", .depends = {"app"}};
    // app is built but not installed directly, so installing top has to pull it in. That is what
    // gives the record type 'D' and the head "top", which both updates must then preserve although
    // they are requested for app itself.
    sb.build(app_v1());
    ASSERT_EQ(install(top), 0);
    // Fetched before the next update changes the record on disk; the object keeps the values of
    // this moment for the comparisons below.
    zu::unique_zui first(zum_zul_info(h(), "app"));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->install_type, 'D');

    pkg_recipe v3 = app_v2();
    v3.version = "3.0";
    ASSERT_EQ(update(app_v2()), 0);
    zu::unique_zui second(zum_zul_info(h(), "app"));
    ASSERT_EQ(update(v3), 0);
    zu::unique_zui third(zum_zul_info(h(), "app"));
    ASSERT_TRUE(second && third);

    EXPECT_EQ(third->version, std::string("3.0"));
    EXPECT_EQ(third->install_time, first->install_time);
    EXPECT_EQ(third->install_type, 'D');
    ASSERT_TRUE(third->install_head);
    EXPECT_EQ(third->install_head, std::string("top"));
    ASSERT_TRUE(second->update_times && third->update_times);
    // Update times are stored oldest first. The first update's time stays in slot 0 and the second
    // update's is added in slot 1.
    EXPECT_EQ(third->update_times[0], second->update_times[0]);
    // Greater or equal, not strictly greater, since steps that follow each other quickly may get
    // the same time.
    EXPECT_GE(third->update_times[0], first->install_time);
    EXPECT_GE(third->update_times[1], third->update_times[0]);
    // A zero ends the list: after two updates slots 0 and 1 are filled and slot 2 is the end mark.
    EXPECT_EQ(third->update_times[2], 0);

    // The record's attributes, in the order they are written.
    std::vector<std::string> names;
    // Only the part before the first colon is kept, so the times themselves do not matter.
    // ezukUpdateTime is expected twice, once for each update.
    std::istringstream in(zumtest::read_file(sb.pkgdir("app") + "/inst.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names,
              (std::vector<std::string>{"ezukInstallTime", "ezukInstallType", "ezukInstallHead",
                                        "ezukUpdateTime", "ezukUpdateTime"}));
}

// The callback is a plain function without a context argument, so its calls are collected in a
// variable outside the test. The test compares the whole list, which therefore has to be empty
// when recording starts.
std::vector<std::tuple<std::string, std::string, int, int>> progress_seen;
void record_progress(const char *step, const char *name, int i, int total) {
    progress_seen.emplace_back(step, name, i, total);
}

// lib is built but not installed, and only version 2.0 of app depends on it, so the update has to
// install a package before it can do its own work.
TEST_F(update_test, NewDependencyIsInstalledFirst) {
    ASSERT_EQ(install(app_v1()), 0);
    sb.build({.name = "lib", .data = {{"/usr/lib/libx.txt", "lib\n"}}});
    pkg_recipe v2 = app_v2();
    v2.depends = {"lib"};

    zum_set_progress(record_progress);
    // The result is held back until the callback is removed. A failing ASSERT_EQ returns from the
    // test at once and would otherwise leave record_progress set for later tests.
    const int rc = update(v2);
    zum_set_progress(nullptr);
    ASSERT_EQ(rc, 0);

    EXPECT_EQ(installed_version("lib"), "1.0");
    zu::unique_zui lib(zum_zul_info(h(), "lib"));
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->install_type, 'D');
    EXPECT_EQ(lib->install_head, std::string("app"));
    EXPECT_EQ(sb.content("/usr/lib/libx.txt"), "lib\n");
    const std::vector<std::string> lines = action_lines(sb);
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "installed lib_x86_64_1.0 as dependency of app");
    EXPECT_EQ(lines.back(), "updated app_x86_64_1.0 to app_x86_64_2.0 as requested by user");
    // Steps count from 1, and the total includes the dependency: lib is 1 of 2 and app is 2 of 2.
    EXPECT_EQ(progress_seen, (std::vector<std::tuple<std::string, std::string, int, int>>{
                                 {"installing", "lib", 1, 2}, {"updating", "app", 2, 2}}));
}

// With no data files in the new version, every data file of the old one is obsolete. The index
// file must then disappear, not stay behind empty.
TEST_F(update_test, VersionWithoutDataFilesLeavesNoFileIndex) {
    ASSERT_EQ(install(app_v1()), 0);
    // Makes the later check meaningful: without an index to begin with, its absence after the
    // update would prove nothing.
    ASSERT_TRUE(fs::exists(sb.file_index("app")));
    pkg_recipe v2 = app_v2();
    v2.data.clear();

    ASSERT_EQ(update(v2), 0);

    EXPECT_EQ(installed_version("app"), "2.0");
    EXPECT_FALSE(fs::exists(sb.file_index("app")));
    for (const char *gone : {"/usr/bin/app", "/usr/share/app/keep.txt", "/usr/share/app/old.txt"})
        EXPECT_FALSE(sb.exists(gone)) << gone;
    // Configuration files are handled apart from data files, so this one is still brought to the
    // new version.
    EXPECT_EQ(sb.content("/etc/app.conf"), "conf two\n");
}

// A dependency whose configuration script leaves a mark, to tell that the scripts ran.
pkg_recipe marking_lib(const zumtest::sandbox &sb) {
    return {.name = "lib",
            .data = {{"/usr/lib/libx.txt", "lib\n"}},
            .init = {{"/99-cfg.sh", "echo configured > '" + sb.real("/cfg-mark") + "'\n", 0755}}};
}

TEST_F(update_test, MainPackageNotInstalledGives99AfterItsDependencies) {
    ASSERT_EQ(install(app_v1()), 0);
    sb.build(marking_lib(sb));
    pkg_recipe v2 = app_v2();
    v2.depends = {"lib"};
    sb.build(v2);
    // The plan is made while app still counts as installed. Its record is removed only afterwards,
    // so execute meets a state the plan did not expect.
    unique_zut item = plan("app");
    ASSERT_TRUE(item);
    // Only the package's record goes; its files stay on disk. That is why /usr/bin/app can still
    // be checked for the old content at the end.
    fs::remove_all(sb.pkgdir("app"));

    EXPECT_EQ(execute(item.get()), 99);

    EXPECT_TRUE(log.has("DEBUG", "skipping update of app, is not installed"));
    // The 99 concerns the main package alone: lib was installed and its configuration script ran
    // all the same.
    EXPECT_EQ(installed_version("lib"), "1.0");
    EXPECT_TRUE(sb.exists("/cfg-mark"));
    EXPECT_EQ(sb.content("/usr/bin/app"), "app one\n");
}

TEST_F(update_test, InstallActionOfAnInstalledPackageGives99AndConfigures) {
    ASSERT_EQ(install(app_v1()), 0);
    sb.build(marking_lib(sb));
    pkg_recipe v2 = app_v2();
    v2.depends = {"lib"};
    sb.build(v2);
    unique_zut item = plan("app");
    ASSERT_TRUE(item);
    // Turns the planned action into an installation, so execute is told to install a package that
    // is already there. It skips app, which stays at 1.0 although 2.0 is built, but still handles
    // lib.
    item->action = 'I';

    EXPECT_EQ(execute(item.get()), 99);

    EXPECT_TRUE(log.has("DEBUG", "skipping installation of app, was already installed"));
    EXPECT_EQ(installed_version("app"), "1.0");
    EXPECT_EQ(installed_version("lib"), "1.0");
    EXPECT_TRUE(sb.exists("/cfg-mark"));
}

// Two files of the new version already on the system, of no package, and the answers given.
struct conflict_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::string answers;
    int rc;
    std::string x_after, y_after; // content afterwards
    // A file the user chose to leave is not recorded as the package's own, so leaving goes with
    // false and replacing with true.
    bool indexed;                 // both in the file index afterwards
    int questions;
};

// Lets the test library print a case by its name instead of its raw bytes. It has to stay in the
// namespace of conflict_case to be found.
void PrintTo(const conflict_case &c, std::ostream *os) {
    *os << c.name;
}

class update_conflict : public update_test, public testing::WithParamInterface<conflict_case> {};

TEST_P(update_conflict, FilesOfNoPackageAreAskedAbout) {
    const conflict_case &c = GetParam();
    ASSERT_EQ(install(app_v1()), 0);
    sb.put("/usr/share/app/x.txt", "x mine\n");
    sb.put("/usr/share/app/y.txt", "y mine\n");
    pkg_recipe v2 = app_v2();
    v2.data.push_back({"/usr/share/app/x.txt", "x two\n"});
    v2.data.push_back({"/usr/share/app/y.txt", "y two\n"});
    sb.build(v2);
    // Planning happens before standard error is captured, so only questions asked during execution
    // are counted.
    unique_zut item = plan("app");
    ASSERT_TRUE(item);

    testing::internal::CaptureStderr();
    int rc;
    {
        // The inner block limits the scripted input to this one call; rc is declared outside so
        // that it outlives the block.
        ScriptedStdin feed(c.answers);
        rc = execute(item.get());
    }
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(sb.content("/usr/share/app/x.txt"), c.x_after);
    EXPECT_EQ(sb.content("/usr/share/app/y.txt"), c.y_after);
    int asked = 0;
    // Each search starts one character after the last match; starting at the match itself would
    // find it again forever.
    for (auto at = err.find("already exists on the filesystem"); at != std::string::npos;
         at = err.find("already exists on the filesystem", at + 1))
        ++asked;
    EXPECT_EQ(asked, c.questions) << err;
    const std::vector<std::string> index = index_of("app");
    for (const char *p : {"/usr/share/app/x.txt", "/usr/share/app/y.txt"})
        EXPECT_EQ(std::count(index.begin(), index.end(), p), c.indexed ? 1 : 0) << p;
    // After an abort the old version must be whole: a file both versions share still has its old
    // content, so the answer takes effect without leaving a half-done update.
    if (c.rc != 0) {
        EXPECT_TRUE(log.has("ERROR", "aborting installation on already existing file not "
                                     "belonging to any package"));
        EXPECT_TRUE(log.has("ERROR", "Failure processing update, rc=-1"));
        EXPECT_EQ(installed_version("app"), "1.0");
        EXPECT_EQ(sb.content("/usr/bin/app"), "app one\n");
    }
}

// A capital answer covers both files with one question, a small one only the current file, so "r"
// is needed twice. When the input ends, both questions are still printed and both files are
// replaced. An abort at the first file means the second is never asked about.
INSTANTIATE_TEST_SUITE_P(
    answers, update_conflict,
    testing::Values(conflict_case{"replace_all", "R\n", 0, "x two\n", "y two\n", true, 1},
                    conflict_case{"leave_all", "L\n", 0, "x mine\n", "y mine\n", false, 1},
                    conflict_case{"replace_each", "r\nr\n", 0, "x two\n", "y two\n", true, 2},
                    conflict_case{"default_at_end_of_input", "", 0, "x two\n", "y two\n", true, 2},
                    conflict_case{"abort", "a\n", -1, "x mine\n", "y mine\n", false, 1}),
    [](const testing::TestParamInfo<conflict_case> &i) { return i.param.name; });

TEST_F(update_test, FileOfAnotherPackageAbortsWithoutAQuestion) {
    ASSERT_EQ(install({.name = "other", .data = {{"/usr/share/other/f.txt", "other\n"}}}), 0);
    ASSERT_EQ(install(app_v1()), 0);
    pkg_recipe v2 = app_v2();
    v2.data.push_back({"/usr/share/other/f.txt", "app's\n"});
    sb.build(v2);
    unique_zut item = plan("app");
    ASSERT_TRUE(item);
    // Taken after building and planning, so that only changes made by execute can make the two
    // trees differ.
    const tree before = system_tree();

    testing::internal::CaptureStderr();
    const int rc = execute(item.get());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err.find("already exists on the filesystem"), std::string::npos);
    EXPECT_TRUE(log.has("ERROR", "zum_chk_local_update: /usr/share/other/f.txt is on disk and "
                                 "belongs to package other, aborting"));
    // Comparing the whole tree shows that the conflict stops the update before anything is
    // written, not just that the contested file survives.
    EXPECT_EQ(system_tree(), before);
    EXPECT_EQ(installed_version("app"), "1.0");
}

} // namespace
