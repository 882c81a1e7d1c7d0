// Removal requests run end to end in a sandboxed system: packages are built and installed by
// the engine itself, removal is planned and carried out, and the files, the inventory and
// the action log are read back afterwards.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/plan_delete.h"
#include "engine/progress.h"
#include "engine/remove.h"
#include "foundation/log.h"
#include "support/fsize_limit.h"
#include "support/log_capture.h"
#include "support/tmpfs_mount.h"
#include "transactions/sandbox.h"
#include "ui/zumui.h"

namespace {

using zumtest::file_entry;
using zumtest::fsize_limit;
using zumtest::pkg_recipe;
using unique_zut = zu::c_ptr<zut, zut_free>;

// A script that writes the lines of body into out (a real path) and exits with status.
file_entry script(const std::string &name, const std::string &out, const std::string &body,
                  int status = 0) {
    // The braces group the whole body under one redirection, so that a script of several echo
    // lines truncates out once and not at each line. The body must end in a newline, or the
    // closing brace would be read as an argument of its last command. The closing exit line sets
    // the status whatever the last command of the body gave.
    return {name, "{\n" + body + "} > '" + out + "'\nexit " + std::to_string(status) + "\n", 0755};
}

// The progress callback is a plain function pointer and takes no user data, so what it sees is
// kept at namespace scope. SetUp empties it, or the steps of one test would show up in the next.
std::vector<std::tuple<std::string, std::string, int, int>> progress_seen;

// Step and name are copied into strings, so the records do not depend on how long the caller keeps
// its buffers.
void record_progress(const char *step, const char *name, int index, int total) {
    progress_seen.emplace_back(step, name, index, total);
}

// Fixture of the removal tests: a locked sandbox, a captured log and helpers that install, plan,
// remove and compare. The usual order is to install, note what the removal will destroy (the stage
// name, the index text, the number of actions), remove, and then check against those notes.
class RemoveTest : public ::testing::Test {
  protected:
    // The lock is taken here because a removal without it ends with -1 before it touches a file.
    void SetUp() override {
        ui_ = zumui_init(nullptr, 0);
        ASSERT_NE(ui_, nullptr);
        ASSERT_TRUE(sb_.lock());
        progress_seen.clear();
    }
    // The callback is process-wide state: left set, it would go on recording in tests that never
    // asked for it.
    void TearDown() override {
        zum_set_progress(nullptr);
        zumui_free(ui_);
    }

    // Builds every recipe, then installs the first one (the others are found as its
    // dependencies in the repository).
    void install(const std::vector<pkg_recipe> &recipes) {
        // Stays empty until the first recipe is built, which is how the loop tells the package to
        // install from those that are just put into the repository.
        std::string main;
        for (const pkg_recipe &s : recipes) {
            const std::string file = sb_.build(s);
            if (main.empty()) main = file;
        }
        // The planner wants a null-terminated array of writable strings, hence a named, non-const
        // string whose buffer lives until the plan is made.
        std::string repo = sb_.repo();
        char *dirs[] = {repo.data(), nullptr};
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_install(sb_.handle(), nullptr, main.c_str(), nullptr, nullptr, dirs, &raw));
        ASSERT_NE(item, nullptr) << "cannot plan installing " << main;
        ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0)
            << "cannot install " << main;
        // Every recipe must have come along, so each one after the first has to be a direct or
        // indirect dependency of the first. A failed assertion leaves this helper but not the test
        // that called it.
        for (const pkg_recipe &s : recipes) ASSERT_TRUE(sb_.installed(s.name)) << s.name;
    }

    // A null result has already been recorded as a test failure here; callers check it just to
    // avoid going on with nothing.
    unique_zut plan(const std::string &name, int nodeps = 0) {
        zut *raw = nullptr;
        unique_zut item(zum_pre_delete(sb_.handle(), name.c_str(), nodeps, &raw));
        EXPECT_NE(item, nullptr) << "cannot plan removing " << name;
        return item;
    }

    // Plans and runs the removal of name with what goes along; its result.
    int remove_pkg(const std::string &name) {
        // The -100 for a plan that could not be made differs from the -1 of a refused removal, so
        // a test that expects -1 cannot pass by a failed plan.
        unique_zut item = plan(name);
        if (!item) return -100;
        return zum_exe_delete(sb_.handle(), item.get());
    }

    // The name comes from the installed registration, so it has to be read before the removal;
    // afterwards the lookup finds nothing and the result is empty. The returned string is built
    // before zui releases the record.
    std::string puname(const std::string &name) {
        zu::unique_zui zui(zum_zul_info(sb_.handle(), name.c_str()));
        return zui ? zuk_puname(zui.get()) : "";
    }
    // Builds the path without looking whether it exists; tests use it both for a stage that must
    // be gone and for texts that mention it.
    std::string stage_dir(const std::string &puname) const {
        return sb_.inventory() + "/stagearea/" + puname;
    }

    // The action texts of the action log, timestamps left out.
    std::vector<std::string> actions() const {
        // The first 21 characters of a line are its timestamp part. A line of 50 characters gives
        // its last 29, while one of 21 or fewer is kept whole, since a cut would leave nothing to
        // show in a failure message.
        std::vector<std::string> out;
        std::istringstream in(sb_.action_log());
        for (std::string line; std::getline(in, line);)
            out.push_back(line.size() > 21 ? line.substr(21) : line);
        return out;
    }

    // Every data file of recipe is on the system with its content and mode.
    void expect_data_in_place(const pkg_recipe &recipe) const {
        // Existence is asserted first, so a missing file is reported as missing and not as one
        // with wrong content. Content and mode are both compared, because a file put back by
        // copying could have the right bytes and the wrong mode.
        for (const file_entry &f : recipe.data) {
            ASSERT_TRUE(sb_.exists(f.path)) << f.path;
            EXPECT_EQ(sb_.content(f.path), f.content) << f.path;
            EXPECT_EQ(sb_.mode(f.path), f.mode) << f.path;
        }
    }
    void expect_data_gone(const pkg_recipe &recipe) const {
        for (const file_entry &f : recipe.data) EXPECT_FALSE(sb_.exists(f.path)) << f.path;
    }
    // Still registered and with the same file index; no stage left behind.
    void expect_registered(const std::string &name, const std::string &index,
                           const std::string &pun) const {
        // The index is compared as text, so that a rollback which drops, adds or reorders entries
        // is noticed. The caller must have read it before the removal.
        EXPECT_TRUE(sb_.installed(name));
        EXPECT_EQ(zumtest::read_file(sb_.file_index(name)), index);
        EXPECT_FALSE(zumtest::fs::exists(stage_dir(pun)));
    }

    zumtest::sandbox sb_;
    zumtest::log_capture log_;
    // A raw pointer that SetUp fills and TearDown frees; no destructor does it.
    zumui_handle *ui_ = nullptr;
};

TEST_F(RemoveTest, RemovesDataFilesAndRegistrationKeepsConfigAndForeignFiles) {
    const pkg_recipe tool{
        .name = "tool",
        .data = {{"/usr/bin/tool", "#!/bin/sh\necho tool\n", 0755},
                 {"/usr/share/tool/readme", "read me\n", 0644},
                 {"/usr/lib/libtool.so.1", "library", 0755}},
        .conf = {{"/etc/tool.conf", "setting=1\n", 0600}},
        .info = {{"/link.txt", "/usr/lib|libtool.so.1|libtool.so\n|libtool.so.1|libtool.so.0\n",
                  0644}},
    };
    // The recipe has one file of each fate: data files and links that go, and a configuration file
    // that stays.
    install({tool});
    ASSERT_TRUE(sb_.exists("/usr/lib/libtool.so"));
    // An administrator put a file of his own where one of the links was.
    zumtest::fs::remove(sb_.real("/usr/lib/libtool.so.0"));
    // Opening a symbolic link for writing reaches its target, so the link had to go first;
    // otherwise the text could end up in libtool.so.1, a data file of the package.
    sb_.put("/usr/lib/libtool.so.0", "mine\n");
    const std::string pun = puname("tool");
    // Set after the install, so that the list holds the steps of the removal alone.
    zum_set_progress(record_progress);

    ASSERT_EQ(remove_pkg("tool"), 0);

    expect_data_gone(tool);
    // The package's directory, emptied, goes with it; one holding a foreign file stays.
    EXPECT_FALSE(zumtest::fs::exists(sb_.real("/usr/share/tool")));
    // The administrator's libtool.so.0 is still in it, which is what keeps this directory.
    EXPECT_TRUE(zumtest::fs::is_directory(sb_.real("/usr/lib")));
    EXPECT_EQ(sb_.content("/etc/tool.conf"), "setting=1\n");
    EXPECT_FALSE(sb_.exists("/usr/lib/libtool.so"));
    EXPECT_EQ(sb_.content("/usr/lib/libtool.so.0"), "mine\n");
    EXPECT_FALSE(zumtest::fs::exists(sb_.pkgdir("tool")));
    EXPECT_FALSE(zumtest::fs::exists(sb_.file_index("tool")));
    EXPECT_FALSE(zumtest::fs::exists(stage_dir(pun)));
    // The lookup must agree with the disk: a registration whose directory is gone is not to be
    // found by name either.
    EXPECT_EQ(zu::unique_zui(zum_zul_info(sb_.handle(), "tool")), nullptr);
    EXPECT_EQ(actions().back(), "deleted " + pun + " as requested by user");
    EXPECT_TRUE(log_.has("INFO", "removal of " + pun + " succeeded"));
    // Index and total count from 1, so a removal without dependencies reports 1 of 1.
    EXPECT_EQ(progress_seen, (std::vector<std::tuple<std::string, std::string, int, int>>{
                                 {"removing", "tool", 1, 1}}));
}

// The dependencies form a chain, a to b to d, so d is reached through b alone. This shows that the
// plan follows dependencies of dependencies and that the log names the direct dependent.
TEST_F(RemoveTest, RemovesTheDependenciesAfterThePackageInPlanOrder) {
    const pkg_recipe a{.name = "a", .depends = {"b"}, .data = {{"/usr/bin/a", "a\n", 0755}}};
    const pkg_recipe b{.name = "b", .depends = {"d"}, .data = {{"/usr/lib/b", "b\n", 0644}}};
    const pkg_recipe d{.name = "d", .data = {{"/usr/lib/d", "d\n", 0644}}};
    install({a, b, d});
    const std::string pa = puname("a"), pb = puname("b"), pd = puname("d");
    // The installs may have written lines of their own, so the lines of the removal are found by
    // counting from here.
    const std::size_t before = actions().size();
    zum_set_progress(record_progress);

    ASSERT_EQ(remove_pkg("a"), 0);

    for (const pkg_recipe *s : {&a, &b, &d}) {
        expect_data_gone(*s);
        EXPECT_FALSE(sb_.installed(s->name)) << s->name;
    }
    const std::vector<std::string> all = actions();
    // This has to be an assertion: with fewer lines than before, the iterator range below would
    // start past the end.
    ASSERT_EQ(all.size(), before + 3);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"deleted " + pa + " as requested by user",
                                        "deleted " + pb + " as dependency of a",
                                        "deleted " + pd + " as dependency of b"}));
    // The dependency count leaves out the requested package, while the progress total includes it:
    // 2 here, and 3 in the steps below.
    EXPECT_TRUE(log_.has("DEBUG", "zum_exe_delete: Number of deps: 2"));
    EXPECT_EQ(progress_seen,
              (std::vector<std::tuple<std::string, std::string, int, int>>{
                  {"removing", "a", 1, 3}, {"removing", "b", 2, 3}, {"removing", "d", 3, 3}}));
}

// With no data files the package has no index to work from, and that is a normal state, not a
// damaged one. The steps that do not depend on the index must still run.
TEST_F(RemoveTest, PackageWithoutFileIndexRunsItsScriptsAndDropsLinksAndRegistration) {
    const std::string out = sb_.real("/post.out");
    const pkg_recipe cfg{
        .name = "cfgonly",
        .conf = {{"/etc/cfgonly.conf", "x=1\n", 0644}},
        .init = {script("/99-del.sh", out, "echo post-delete ran\n")},
        .info = {{"/link.txt", "/usr/bin|/etc/cfgonly.conf|cfgonly-conf\n", 0644}},
    };
    install({cfg});
    // Without this check the test could pass by the ordinary path, with an index present.
    ASSERT_FALSE(zumtest::fs::exists(sb_.file_index("cfgonly")));
    // The link is tested itself and not through its target: /etc/cfgonly.conf is an absolute path,
    // which the host would look up outside the sandbox.
    ASSERT_TRUE(zumtest::fs::is_symlink(sb_.real("/usr/bin/cfgonly-conf")));

    ASSERT_EQ(remove_pkg("cfgonly"), 0);

    EXPECT_TRUE(log_.has("DEBUG", "zum_one_delete: no fileindex. This is ok"));
    EXPECT_EQ(zumtest::read_file(out), "post-delete ran\n");
    EXPECT_FALSE(sb_.exists("/usr/bin/cfgonly-conf"));
    EXPECT_EQ(sb_.content("/etc/cfgonly.conf"), "x=1\n");
    EXPECT_FALSE(zumtest::fs::exists(sb_.pkgdir("cfgonly")));
}

TEST_F(RemoveTest, RegisteredFileAlreadyGoneIsWarnedAboutAndTheRemovalGoesOn) {
    const pkg_recipe p{.name = "holey",
                       .data = {{"/usr/bin/first", "1\n", 0755},
                                {"/usr/bin/gone", "2\n", 0755},
                                {"/usr/bin/last", "3\n", 0755}}};
    install({p});
    // The missing file is the middle one of three, so the checks cover a file before the gap and
    // one after it.
    zumtest::fs::remove(sb_.real("/usr/bin/gone"));

    ASSERT_EQ(remove_pkg("holey"), 0);

    EXPECT_TRUE(log_.has("WARNING", "zum_one_delete: Failed to access registered file "
                                    "/usr/bin/gone: No such file or directory, skipping"));
    expect_data_gone(p);
    EXPECT_FALSE(sb_.installed("holey"));
}

TEST_F(RemoveTest, ScriptsSeeThePackageAndTheBackupsAndRunAroundTheFileRemoval) {
    const std::string root = sb_.root();
    const std::string pre = root + "/pre.out", post = root + "/post.out";
    // Both scripts run the same probe, so the difference between their outputs is the file removal
    // that happens between them.
    const std::string probe = "if [ -e '" + root + "/usr/bin/tool' ]; then echo tool=present; " +
                              "else echo tool=absent; fi\n";
    // The form ${NAME-unset} prints "unset" just when the variable does not exist, so an empty
    // value would be told apart. The read loops put a prefix before each line, which makes a
    // second, unexpected index entry visible in the output.
    const pkg_recipe p{
        .name = "scripted",
        .version = "2.5",
        .data = {{"/usr/bin/tool", "tool\n", 0750}},
        .init = {script("/00-del.sh", pre,
                        "echo name=$ZUK_NAME version=$ZUK_VERSION_OLD "
                        "stage=${ZUK_STAGE_OLD-unset}\n" +
                            probe),
                 script("/99-del.sh", post,
                        "echo name=$ZUK_NAME version=$ZUK_VERSION new=${ZUK_VERSION_NEW-unset}\n"
                        "echo old=$ZUK_STAGE_OLD\necho zukdir=$ZUM_ZUKDIR\n" +
                            probe +
                            "while read l; do echo index=$l; done < \"$ZUK_STAGE_OLD/index.txt\"\n"
                            "while read l; do echo backup=$l; done < "
                            "\"$ZUK_STAGE_OLD/usr/bin/tool\"\n"
                            "[ -f \"$ZUM_ZUKDIR/desc.txt\" ] && echo registered\n")},
    };
    install({p});
    // Needed for the expected stage path below, and no longer obtainable once the package is
    // removed.
    const std::string pun = puname("scripted");

    ASSERT_EQ(remove_pkg("scripted"), 0);

    // Before the removal there is no backup yet, so the stage variable does not exist and the file
    // is still on the system.
    EXPECT_EQ(zumtest::read_file(pre), "name=scripted version=2.5 stage=unset\ntool=present\n");
    // The post-delete script finds the file gone from the system but its backup readable, and
    // desc.txt still in the registration. The registration must therefore be dropped after this
    // script, which is also what lets a failing script be rolled back.
    EXPECT_EQ(zumtest::read_file(post),
              "name=scripted version=2.5 new=unset\nold=" + stage_dir(pun) +
                  "/old\nzukdir=" + sb_.pkgdir("scripted") +
                  "\ntool=absent\nindex=/usr/bin/tool\nbackup=tool\nregistered\n");
    EXPECT_FALSE(sb_.installed("scripted"));
    // Nothing of the package environment outlives the runs.
    EXPECT_EQ(std::getenv("ZUK_NAME"), nullptr);
    EXPECT_EQ(std::getenv("ZUK_VERSION_OLD"), nullptr);
}

TEST_F(RemoveTest, WithoutTheLockNothingIsDone) {
    const pkg_recipe p{.name = "locked", .data = {{"/usr/bin/locked", "l\n", 0755}}};
    install({p});
    // Planned while the lock is still held, so that the refusal below is that of the execution
    // step.
    unique_zut item = plan("locked");
    ASSERT_NE(item, nullptr);
    const std::string index = zumtest::read_file(sb_.file_index("locked"));
    const std::string log_before = sb_.action_log();
    ASSERT_EQ(zum_unlock(sb_.handle()), 0);

    EXPECT_EQ(zum_exe_delete(sb_.handle(), item.get()), -1);

    EXPECT_TRUE(log_.has("ERROR", "zum_exe_delete: no lock on local repository"));
    expect_data_in_place(p);
    expect_registered("locked", index, puname("locked"));
    EXPECT_EQ(sb_.action_log(), log_before);
}

// A removal that fails part-way: the package's files are all back with their content and
// mode, it is still registered, its stage is gone, and the action log has nothing new.
struct failure_case {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char *title;
    // The package must be called p, as the test looks up its index, plan and registration under
    // that name.
    pkg_recipe recipe;
    // The order decides which file the removal reaches first, and so how much has already been
    // done when the failure comes.
    std::vector<std::string> index_order; // file index rewritten in this order (empty: kept)
    rlim_t fsize = 0;                     // a file-size limit during the removal (0: none)
    int exit_status = -1;                 // the script status expected, -1: the result -1
    // One %P at most is replaced; a second would stay in the text and never match.
    std::string error;                    // with %P for the package's stage directory
    // A system directory on a tmpfs of its own ("" none): the backups of its files are
    // copies, which the limit can stop (a link writes no data).
    std::string tmpfs{};
};

// Test names show the title, not the bytes of the case.
void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.title;
}

// Files with long names that fill a 2 KiB backup index after nine of them.
std::vector<file_entry> long_named_files() {
    // Each of the first ten paths has 16 + 200 + 2 = 218 characters, 219 bytes with its newline.
    // Nine of them take 1971 bytes and fit into 2048; the tenth would need 2190. The contents are
    // a few bytes each, so the limit hits the index and not a file. The modes alternate to show
    // that each file gets its own back.
    std::vector<file_entry> out;
    for (int i = 0; i < 12; ++i)
        out.push_back({"/usr/share/long/" + std::string(200, 'n') + "-" + std::to_string(i),
                       "content " + std::to_string(i) + "\n", mode_t(i % 2 ? 0600 : 0755)});
    return out;
}

// Keeps the order of the files, so that longs[9] is also the tenth line of the rewritten index.
std::vector<std::string> paths_of(const std::vector<file_entry> &files) {
    std::vector<std::string> out;
    for (const file_entry &f : files) out.push_back(f.path);
    return out;
}

std::vector<failure_case> failure_cases() {
    const std::vector<file_entry> small = {{"/usr/bin/one", "one\n", 0755},
                                           {"/usr/lib/two", "two\n", 0600}};
    const std::vector<file_entry> longs = long_named_files();
    // In the backup rows the failing file is never the first: the ones before it have already been
    // handled and must come back, and the ones after it must not have been touched. In the script
    // rows the failure comes before any file is handled, or after all of them are.
    return {
        {"PreDeleteScript",
         {.name = "p", .data = small, .init = {{"/00-del.sh", "exit 3\n", 0755}}},
         {},
         0,
         3,
         "zum_one_delete: pre-delete got an error, aborting"},
        // A file whose backup needs a directory where the backup index already is.
        {"BackupObstructedInTheStage",
         {.name = "p",
          .data = {{"/usr/bin/one", "one\n", 0755},
                   {"/index.txt/two", "two\n", 0600},
                   {"/usr/lib/three", "three\n", 0644}}},
         {"/usr/bin/one", "/index.txt/two", "/usr/lib/three"},
         0,
         -1,
         "zum_one_delete: Failed to backup /index.txt/two, not good. We try a rollback and "
         "leave."},
        // The backup of a big file fails as on a full disk.
        {"BackupOfABigFileFails",
         {.name = "p",
          .data = {{"/usr/bin/one", "one\n", 0755},
                   {"/usr/share/big", std::string(64 * 1024, 'b'), 0640},
                   {"/usr/lib/three", "three\n", 0644}}},
         {"/usr/bin/one", "/usr/share/big", "/usr/lib/three"},
         16 * 1024,
         -1,
         "zum_one_delete: Failed to backup /usr/share/big, not good. We try a rollback and "
         "leave.",
         "/usr/share"},
        // The tenth backup cannot be recorded in the index: the file must stay.
        {"BackupCannotBeRecorded",
         {.name = "p", .data = longs},
         paths_of(longs),
         2048,
         -1,
         "zum_one_delete: Failed to record the backup of " + longs[9].path +
             " in %P/old/index.txt: File too large, not good. We try a rollback and leave."},
        {"PostDeleteScript",
         {.name = "p", .data = small, .init = {{"/99-del.sh", "exit 1\n", 0755}}},
         {},
         0,
         1,
         "zum_one_delete: post-delete got an error, aborting"},
    };
}

// Takes the fixture's helpers over unchanged and adds the table row as its parameter.
class RemoveFailureTest : public RemoveTest, public ::testing::WithParamInterface<failure_case> {};

TEST_P(RemoveFailureTest, LeavesThePackageAsItWas) {
    const failure_case &c = GetParam();
    // Declared outside the condition so that the mount lasts through the last check; as a local it
    // also goes before the sandbox, which is a member.
    std::optional<zumtest::tmpfs_mount> mounted;
    if (!c.tmpfs.empty()) {
        // Mounted before the install, so that the package's files are created on the tmpfs and not
        // hidden beneath it.
        mounted.emplace(sb_.real(c.tmpfs));
        if (!mounted->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted->error());
    }
    install({c.recipe});
    // Rewritten after the install and before the text is read for comparison, since the rollback
    // has to leave this order and not the installed one.
    if (!c.index_order.empty()) {
        std::string text;
        for (const std::string &p : c.index_order) text += p + "\n";
        zumtest::sandbox::write(sb_.file_index("p"), text);
    }
    const std::string index = zumtest::read_file(sb_.file_index("p"));
    const std::string pun = puname("p");
    const std::string log_before = sb_.action_log();
    // Planning comes before the log is cleared and the limit set, so what is caught below belongs
    // to the execution.
    unique_zut item = plan("p");
    ASSERT_NE(item, nullptr);
    // Only errors are logged from here, so that the log stays below a file-size limit.
    log_.clear();
    llog->file_mask = LOG_LVL_ERROR | LOG_LVL_WARNING;

    int rc = 0;
    {
        // The limit holds for the whole process, so its scope covers the one call; the checks
        // after it may write freely.
        std::optional<fsize_limit> limit;
        if (c.fsize) limit.emplace(c.fsize);
        rc = zum_exe_delete(sb_.handle(), item.get());
    }

    // The result is either -1 from the engine itself or the wait status of a script. An exit with
    // 3 arrives as 768 on Linux, so it has to be decoded before it is compared.
    if (c.exit_status < 0) {
        EXPECT_EQ(rc, -1);
    } else {
        ASSERT_TRUE(WIFEXITED(rc)) << rc;
        EXPECT_EQ(WEXITSTATUS(rc), c.exit_status);
    }
    std::string error = c.error;
    // For the row about the index this turns %P/old/index.txt into the full path under the stage
    // area, which depends on where the sandbox lies.
    if (auto at = error.find("%P"); at != std::string::npos) error.replace(at, 2, stage_dir(pun));
    EXPECT_TRUE(log_.has("ERROR", error)) << error;
    // The message carries the undecoded result, so rc is used as it came and not the exit status.
    EXPECT_TRUE(log_.contains("zum_exe_delete: Removal of " + pun +
                              " failed with rc=" + std::to_string(rc)));
    expect_data_in_place(c.recipe);
    expect_registered("p", index, pun);
    // A failed removal must not leave a "deleted" line, so the whole log is compared and not just
    // its last entry.
    EXPECT_EQ(sb_.action_log(), log_before);
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoveFailureTest, ::testing::ValuesIn(failure_cases()),
                         [](const auto &info) { return std::string(info.param.title); });

TEST_F(RemoveTest, PostDeleteFailureLeavesTheLinksAlone) {
    const pkg_recipe p{.name = "p",
                       .data = {{"/usr/bin/one", "one\n", 0755}, {"/usr/lib/two", "two\n", 0600}},
                       .init = {{"/99-del.sh", "exit 1\n", 0755}},
                       .info = {{"/link.txt", "/usr/lib|two|two.link\n", 0644}}};
    install({p});
    // Makes sure that there was a link to lose; without it the check after the removal would say
    // nothing about the order of steps.
    ASSERT_TRUE(sb_.exists("/usr/lib/two.link"));

    EXPECT_NE(remove_pkg("p"), 0);

    expect_data_in_place(p);
    // Links go after the post-delete script: they were never touched.
    EXPECT_TRUE(zumtest::fs::is_symlink(sb_.real("/usr/lib/two.link")));
    EXPECT_TRUE(sb_.installed("p"));
}

// Each package is a unit of its own in a removal of several: a is finished and logged before b is
// tried, and the failure of b rolls back b alone. The result is the script status of the package
// that failed.
TEST_F(RemoveTest, FailingDependencyLeavesThePackageRemoved) {
    const pkg_recipe a{.name = "a", .depends = {"b"}, .data = {{"/usr/bin/a", "a\n", 0755}}};
    const pkg_recipe b{.name = "b",
                       .data = {{"/usr/lib/b", "b\n", 0644}},
                       .init = {{"/00-del.sh", "exit 2\n", 0755}}};
    install({a, b});
    const std::string pa = puname("a"), pb = puname("b");
    const std::size_t before = actions().size();

    const int rc = remove_pkg("a");

    ASSERT_TRUE(WIFEXITED(rc)) << rc;
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    EXPECT_TRUE(log_.contains("zum_exe_delete: Removal of " + pb +
                              " failed with rc=" + std::to_string(rc)));
    expect_data_gone(a);
    EXPECT_FALSE(sb_.installed("a"));
    expect_data_in_place(b);
    EXPECT_TRUE(sb_.installed("b"));
    const std::vector<std::string> all = actions();
    // Two removals were planned and one line was added, so b left no trace in the action log.
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back(), "deleted " + pa + " as requested by user");
}

TEST_F(RemoveTest, OneDeleteRefusesMissingAndUnsafeRecords) {
    EXPECT_EQ(zum_one_delete(sb_.handle(), nullptr), -1);
    EXPECT_EQ(zum_exe_delete(sb_.handle(), nullptr), -1);
    // Zeroed and filled by hand with string literals, hence the casts. It must not be given to a
    // function that frees its strings.
    zuk_info bad{};
    bad.name = const_cast<char *>("../escape");
    bad.version = const_cast<char *>("1");
    bad.arch = ZUM_ARCH_X86_64;
    // The name becomes part of paths in the inventory, so one that climbs is refused before any
    // path is made from it.
    EXPECT_EQ(zum_one_delete(sb_.handle(), &bad), -1);
    EXPECT_TRUE(log_.has("ERROR", "zum_one_delete: invalid package name ../escape"));
    // A version that climbs would make the stage directory, removed whole, climb too.
    bad.name = const_cast<char *>("fine");
    bad.version = const_cast<char *>("1/../../../installed");
    EXPECT_EQ(zum_one_delete(sb_.handle(), &bad), -1);
    // The message names the package even though the version is at fault, so the text expected here
    // has the harmless name.
    EXPECT_TRUE(log_.has("ERROR", "zum_one_delete: invalid package name fine"));
    EXPECT_TRUE(zumtest::fs::is_directory(sb_.inventory() + "/installed"));
}

} // namespace

namespace {

// A package with three data files whose file index is lost before its removal.
const pkg_recipe unindexed{.name = "unindexed",
                           .data = {{"/usr/bin/unindexed", "#!/bin/sh\n", 0755},
                                    {"/usr/share/unindexed/a.txt", "a\n", 0644},
                                    {"/usr/share/unindexed/b.txt", "b\n", 0644}}};

} // namespace

// Here a missing index means that data files would be left behind, unlike in a package that has
// none. The removal falls back on the hash list in the registration and warns that it does.
TEST_F(RemoveTest, WithoutItsFileIndexThePackageHashListNamesTheFilesToRemove) {
    install({unindexed});
    zumtest::fs::remove(sb_.file_index("unindexed"));

    ASSERT_EQ(remove_pkg("unindexed"), 0);

    expect_data_gone(unindexed);
    EXPECT_FALSE(sb_.installed("unindexed"));
    EXPECT_TRUE(log_.has("WARNING", "zum_one_delete: unindexed has no file index, removing the "
                                    "data files its hash list names"));
}

TEST_F(RemoveTest, WithoutItsFileIndexAFileThatIsNoLongerThePackagesStays) {
    install({unindexed});
    zumtest::fs::remove(sb_.file_index("unindexed"));
    // The path is still in the hash list but the content no longer matches it, which is how the
    // removal tells the user's file from the package's.
    sb_.write(sb_.real("/usr/share/unindexed/b.txt"), "the user's own\n");

    ASSERT_EQ(remove_pkg("unindexed"), 0);

    // One file that is kept does not stop the others from going, nor the registration.
    EXPECT_FALSE(sb_.exists("/usr/bin/unindexed"));
    EXPECT_FALSE(sb_.exists("/usr/share/unindexed/a.txt"));
    EXPECT_EQ(sb_.content("/usr/share/unindexed/b.txt"), "the user's own\n");
    EXPECT_TRUE(log_.has("WARNING", "zum_one_delete: /usr/share/unindexed/b.txt is not the file "
                                    "package unindexed installed, keeping it"));
    EXPECT_FALSE(sb_.installed("unindexed"));
}

TEST_F(RemoveTest, WithoutItsFileIndexAnUnreadableHashListFailsTheRemovalAndKeepsEverything) {
    install({unindexed});
    zumtest::fs::remove(sb_.file_index("unindexed"));
    // With the index gone and this list unreadable, nothing is left that says which files belong
    // to the package.
    sb_.write(sb_.pkgdir("unindexed") + "/hash/data.txt", "not a hash line\n");

    EXPECT_NE(remove_pkg("unindexed"), 0);

    // The removal has to give up before the first file: dropping just the registration would leave
    // data files that no package owns.
    expect_data_in_place(unindexed);
    EXPECT_TRUE(sb_.installed("unindexed"));
    EXPECT_TRUE(log_.has("ERROR", "zum_one_delete: unindexed has no file index and its list of "
                                  "data files " +
                                      sb_.pkgdir("unindexed") +
                                      "/hash/data.txt cannot be read: not removing it"));
}
