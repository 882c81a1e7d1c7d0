// Install requests end to end: packages built with the builder, planned from a directory of
// package files or from the catalogue, installed into a sandboxed system and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/paths.h"
#include "engine/scripts.h"
#include "transactions/install_fixture.h"

namespace {

using zumtest::file_entry;
using zumtest::pkg_recipe;
using zumtest::read_file;
using zumtest::ScriptedStdin;
using zumtest::trace_script;
using zumtest::unique_zut;
namespace fs = std::filesystem;

// Builds packages in a sandbox, runs install requests on them and compares the return code, the
// log, the action log and the files left behind with what each case expects. A test normally
// builds its recipes, gets a plan and hands it to zum_exe_install, either step by step or through
// the fixture's install(). The sandbox and the log live as long as one test, so a second request
// in the same test meets the files and messages of the first. Conflict tests also feed answers to
// standard input and read the questions from captured stderr.
class InstallTest : public zumtest::InstallFixture {};

TEST_F(InstallTest, InstallsDependenciesFirstAndRegistersEverything) {
    // The scripts append to this one file, so the order of its lines is the order in which they
    // ran. The variables in their texts are expanded by the shell when a script runs, not here.
    const std::string trace = sb_.tmp().file("trace");
    // app needs liba and libb; libb needs libc.
    const pkg_recipe app{
        .name = "app",
        .depends = {"liba", "libb"},
        .data = {{"/usr/bin/app", "#!/bin/sh\necho app\n", 0755},
                 {"/usr/share/app/readme", "read me\n", 0640}},
        .conf = {{"/etc/app.conf", "setting=1\n", 0600}},
        .init = {trace_script("/00-add.sh", trace, "pre $ZUK_NAME $ZUM_MODE"),
                 trace_script("/99-add.sh", trace, "post $ZUK_NAME $ZUK_VERSION"),
                 trace_script("/99-cfg.sh", trace, "cfg $ZUK_NAME")},
        .dump = {{"/notes.txt", "dumped\n", 0600}},
    };
    const pkg_recipe liba{.name = "liba",
                          .data = {{"/usr/lib/liba.txt", "a\n"}},
                          .init = {trace_script("/99-cfg.sh", trace, "cfg $ZUK_NAME")}};
    const pkg_recipe libb{.name = "libb",
                          .depends = {"libc"},
                          .data = {{"/usr/lib/libb.txt", "b\n"}},
                          .init = {trace_script("/99-add.sh", trace, "post $ZUK_NAME")}};
    // libc has no scripts and no configuration, so it serves below as the package whose entry must
    // lack the matching parts.
    const pkg_recipe libc{.name = "libc", .data = {{"/usr/lib/libc.txt", "c\n"}}};

    // app has to come first: plan_recipes builds all four but plans only the first, and the other
    // three must be found as its dependencies.
    unique_zut item = plan_recipes({app, liba, libb, libc});
    ASSERT_NE(item, nullptr);
    // The order of installation is the plan's, read from its last dependency.
    std::vector<std::string> expected_order;
    // Walks down from the last dependency, as the installation does. With three dependencies and
    // app added at the end, the list has four names.
    for (int i = item->ndeps - 1; i >= 0; --i)
        expected_order.push_back(item->deps[i]->package->name);
    expected_order.push_back("app");
    ASSERT_EQ(expected_order.size(), 4u);
    // A name that is not in the list gives the list's size, 4, so a missing libc fails the
    // comparison below instead of passing unnoticed.
    const auto pos = [&](const std::string &n) {
        return std::find(expected_order.begin(), expected_order.end(), n) - expected_order.begin();
    };
    // Only this pair is checked, because liba is not related to libb or libc. Both liba, libc,
    // libb, app and libc, libb, liba, app are valid orders.
    EXPECT_LT(pos("libc"), pos("libb"));

    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 1), 0);

    // Action log and progress in completion order.
    std::vector<std::string> want_actions, want_progress;
    std::vector<std::tuple<std::string, std::string, int, int>> want_steps;
    const pkg_recipe *recipes[] = {&app, &liba, &libb, &libc};
    for (std::size_t i = 0; i < expected_order.size(); ++i) {
        const std::string &n = expected_order[i];
        // The result is dereferenced without a check for the end, which holds because the plan can
        // only name packages from these four recipes.
        const pkg_recipe &s = **std::find_if(std::begin(recipes), std::end(recipes),
                                             [&](const pkg_recipe *p) { return p->name == n; });
        // The head is the package that asked for the dependency, not the one the user requested:
        // libc comes in through libb, the others through app. For app itself the value is not
        // used.
        const std::string head = n == "libc" ? "libb" : "app";
        want_actions.push_back(n == "app" ? "installed " + puname(s) + " as requested by user"
                                          : "installed " + puname(s) + " as dependency of " + head);
        // Progress counts from 1, so the first package is reported as 1 of 4 and app, the last, as
        // 4 of 4.
        want_steps.emplace_back("installing", n, static_cast<int>(i + 1), 4);
    }
    EXPECT_EQ(actions(), want_actions);
    EXPECT_EQ(zumtest::progress_log(), want_steps);

    // Installation records: requested or brought in, and by whom.
    struct rec_case {
        std::string name;
        char type;
        std::string head;
    };
    for (const rec_case &c : std::vector<rec_case>{
             {"app", 'X', ""}, {"liba", 'D', "app"}, {"libb", 'D', "app"}, {"libc", 'D', "libb"}}) {
        zu::unique_zui zui(zum_zul_info(sb_.handle(), c.name.c_str()));
        ASSERT_NE(zui, nullptr) << c.name;
        EXPECT_EQ(zui->install_type, c.type) << c.name;
        // A requested package may have no head at all; the null is turned into an empty string so
        // that app fits the same comparison as the dependencies.
        EXPECT_EQ(zui->install_head ? zui->install_head : "", c.head) << c.name;
        // The install time differs from run to run, so it is held against a lower bound instead of
        // an exact value.
        EXPECT_GT(zui->install_time, 1600000000) << c.name;
        EXPECT_FALSE(fs::exists(
            stage_dir(**std::find_if(std::begin(recipes), std::end(recipes),
                                     [&](const pkg_recipe *p) { return p->name == c.name; }))))
            << "stage directory of " << c.name << " is left";
    }
    // Reads the record's text as well, since the check above treats a missing head and an empty
    // one alike. For app the key itself must be absent.
    EXPECT_NE(read_file(sb_.pkgdir("libc") + "/inst.txt").find("ezukInstallHead: libb\n"),
              std::string::npos);
    EXPECT_EQ(read_file(sb_.pkgdir("app") + "/inst.txt").find("ezukInstallHead"),
              std::string::npos);

    // Files with their modes; the file index is the data list, never the configuration.
    for (const file_entry &f : app.data) {
        EXPECT_EQ(sb_.content(f.path), f.content) << f.path;
        EXPECT_EQ(sb_.mode(f.path), f.mode) << f.path;
    }
    EXPECT_EQ(sb_.content("/etc/app.conf"), "setting=1\n");
    EXPECT_EQ(sb_.mode("/etc/app.conf"), 0600u);
    // Sorted because the order of lines in the index is not part of what is tested. /etc/app.conf
    // must not appear here.
    EXPECT_EQ(sorted(lines_of(read_file(sb_.file_index("app")))),
              (std::vector<std::string>{"/usr/bin/app", "/usr/share/app/readme"}));
    EXPECT_EQ(read_file(sb_.file_index("libc")), "/usr/lib/libc.txt\n");

    // The inventory entry: info files, hash lists of the kept forks, scripts, pristine
    // configuration and dump files with their modes.
    const std::string pkgdir = sb_.pkgdir("app");
    EXPECT_TRUE(fs::exists(pkgdir + "/desc.txt"));
    for (const char *h : {"data", "init", "conf", "dump"})
        EXPECT_TRUE(fs::exists(pkgdir + "/hash/" + h + ".txt")) << h;
    EXPECT_FALSE(fs::exists(pkgdir + "/hash/info.txt"));
    // A fork the package does not have leaves neither a hash list nor a directory, rather than
    // empty ones.
    EXPECT_FALSE(fs::exists(sb_.pkgdir("libc") + "/hash/init.txt"));
    EXPECT_FALSE(fs::exists(sb_.pkgdir("libc") + "/init"));
    EXPECT_EQ(read_file(pkgdir + "/conf/etc/app.conf"), "setting=1\n");
    // mode() takes a path as seen inside the sandbox, while pkgdir() gives a real one, so the
    // inventory path is spelled out here.
    EXPECT_EQ(sb_.mode("/var/lib/zum/installed/app/conf/etc/app.conf"), 0600u);
    EXPECT_EQ(sb_.mode("/var/lib/zum/installed/app/dump/notes.txt"), 0600u);
    EXPECT_EQ(sb_.mode("/var/lib/zum/installed/app/init/99-cfg.sh"), 0755u);
    EXPECT_EQ(sb_.mode("/var/lib/zum/installed/app/desc.txt"), 0755u);
    // The stage files stay for a later request.
    EXPECT_TRUE(fs::exists(stage_file(app)));

    // Scripts: pre- and post-install in place, every configuration script once at the end.
    const std::vector<std::string> ran = lines_of(read_file(trace));
    // Three lines come from app and one each from liba and libb. A configuration script that ran
    // twice would make the count larger than 5.
    ASSERT_EQ(ran.size(), 5u) << read_file(trace);
    const auto at = [&](const std::string &l) {
        return std::find(ran.begin(), ran.end(), l) - ran.begin();
    };
    EXPECT_LT(at("post libb"), at("pre app INSTALL"));
    EXPECT_LT(at("pre app INSTALL"), at("post app 1.0"));
    EXPECT_LT(at("post app 1.0"), at("cfg liba"));
    EXPECT_LT(at("post app 1.0"), at("cfg app"));
    // at() gives 5 for a line that is missing, and 5 would satisfy the two comparisons above.
    // These checks make sure that the configuration lines are really there.
    EXPECT_LT(at("cfg app"), static_cast<long>(ran.size()));
    EXPECT_LT(at("cfg liba"), static_cast<long>(ran.size()));

    EXPECT_TRUE(logged("INFO", "installation of app succeeded\n"));
    EXPECT_TRUE(log_.has("INFO", "unpacking " + puname(app) + ".zuk"));
    EXPECT_TRUE(log_.has("INFO", "installing new config file /etc/app.conf"));
    EXPECT_TRUE(log_.has("DEBUG", "zum_install_zuk: Found 99-cfg, registered"));
}

TEST_F(InstallTest, ADependencyAlreadyInstalledIsNeitherStagedNorInstalled) {
    const pkg_recipe base{.name = "base", .data = {{"/usr/lib/base", "base\n"}}};
    ASSERT_EQ(install({base}), 0);
    // With the stage file gone, its presence after the second request would show that the
    // installed dependency had been staged again.
    fs::remove(stage_file(base));
    const pkg_recipe app{.name = "app", .depends = {"base"}, .data = {{"/usr/bin/app", "app\n"}}};
    unique_zut item = plan_recipes({app});
    ASSERT_NE(item, nullptr);
    // Planning leaves installed dependencies out; a plan may still carry them as 'I' items.
    ASSERT_EQ(item->ndeps, 0);
    // The item is made by hand from C heap memory, zeroed so that fields not set below are null or
    // 0. The test does not free it; it stays attached to the plan, which is released through
    // zut_free.
    auto *dep = static_cast<zud *>(std::calloc(1, sizeof(zud)));
    dep->status = ZUD_INSTALLED;
    dep->action = 'N';
    dep->name = strdup("base");
    dep->candidate = strdup("app");
    dep->package = zum_zul_info(sb_.handle(), "base");
    // The planner's array is released before the pointer is replaced. The new one has two zeroed
    // slots: one for the item and a null after it.
    free(item->deps);
    item->deps = static_cast<zud **>(std::calloc(2, sizeof(zud *)));
    item->deps[0] = dep;
    item->ndeps = 1;

    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_TRUE(log_.has("DEBUG", "skipping installation of base, was already installed"));
    EXPECT_FALSE(fs::exists(stage_file(base)));
    // base appears once, from the first request. The second adds a line for app alone, although
    // its plan carries base too.
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"installed " + puname(base) + " as requested by user",
                                        "installed " + puname(app) + " as requested by user"}));
    EXPECT_TRUE(sb_.installed("app"));
    // The progress counts only what the request installs.
    EXPECT_EQ(zumtest::progress_log().back(),
              std::make_tuple(std::string("installing"), std::string("app"), 1, 1));
}

TEST_F(InstallTest, InstallsFromTheCatalogueAndReusesAStagedFile) {
    const pkg_recipe tool{.name = "tool", .data = {{"/usr/bin/tool", "tool\n", 0755}}};
    sb_.build(tool);
    void *conn = sb_.catalogue();
    // Plans by package name over the catalogue connection, with no directory list, unlike the
    // fixture's plan_file. A source of 'R' confirms that the catalogue was used.
    const auto plan = [&] {
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_install(sb_.handle(), conn, "tool", nullptr, nullptr, nullptr, &raw));
        EXPECT_NE(item, nullptr);
        if (item) {
            EXPECT_EQ(item->source, 'R');
        }
        return item;
    };
    unique_zut item = plan();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), conn, 1), 0);
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "tool\n");
    EXPECT_TRUE(log_.has("INFO", "getting " + puname(tool) + ".zuk"));
    EXPECT_TRUE(fs::exists(stage_file(tool)));

    // Take the package off the system by hand; the staged file is still the right one.
    fs::remove_all(sb_.pkgdir("tool"));
    fs::remove(sb_.file_index("tool"));
    // If this file stayed, the second request would find a file that belongs to no package and ask
    // what to do with it.
    fs::remove(sb_.real("/usr/bin/tool"));
    // The first request logged the "getting" message; without clearing the log, the check that it
    // is absent would fail whatever the second request did.
    log_.clear();
    item = plan();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), conn, 1), 0);
    EXPECT_FALSE(log_.has("INFO", "getting " + puname(tool) + ".zuk"));
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "tool\n");
}

TEST_F(InstallTest, KeepsAnExistingConfigFileAndStillStoresThePristineCopy) {
    // Content and mode both differ from the shipped 0644 file, so a replacement or a mere change
    // of mode would show.
    sb_.put("/etc/tool.conf", "mine\n", 0640);
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/usr/bin/tool", "tool\n", 0755}},
                          .conf = {{"/etc/tool.conf", "shipped\n", 0644},
                                   {"/etc/tool.d/extra.conf", "extra\n", 0600}}};
    ASSERT_EQ(install({tool}, 1), 0);
    EXPECT_EQ(sb_.content("/etc/tool.conf"), "mine\n");
    EXPECT_EQ(sb_.mode("/etc/tool.conf"), 0640u);
    EXPECT_EQ(sb_.content("/etc/tool.d/extra.conf"), "extra\n");
    EXPECT_EQ(sb_.mode("/etc/tool.d/extra.conf"), 0600u);
    // The inventory holds the shipped text even though the system keeps the user's, so the two
    // copies differ after the install.
    EXPECT_EQ(read_file(sb_.pkgdir("tool") + "/conf/etc/tool.conf"), "shipped\n");
    EXPECT_EQ(read_file(sb_.file_index("tool")), "/usr/bin/tool\n");
    EXPECT_TRUE(log_.has("INFO", "keeping existing config file /etc/tool.conf"));
    EXPECT_TRUE(log_.has("INFO", "installing new config file /etc/tool.d/extra.conf"));
    // No question was asked for a configuration file.
    EXPECT_TRUE(data_order() == std::vector<std::string>{"/usr/bin/tool"});
}

// Such a package still counts as installed: the missing index means no data files, not a failed or
// partial install.
TEST_F(InstallTest, APackageWithoutDataFilesGetsNoFileIndex) {
    const pkg_recipe docs{.name = "docs", .conf = {{"/etc/docs.conf", "x\n"}}};
    ASSERT_EQ(install({docs}), 0);
    EXPECT_TRUE(sb_.installed("docs"));
    EXPECT_FALSE(fs::exists(sb_.file_index("docs")));
    EXPECT_FALSE(fs::exists(sb_.pkgdir("docs") + "/hash/data.txt"));
}

TEST_F(InstallTest, SharedLibrariesRefreshTheLibraryCache) {
    // The cache can only appear if ldconfig can be run, so a machine without it skips the test
    // instead of failing it.
    if (::access(ZUM_LDCONFIG_PATH, X_OK) != 0) GTEST_SKIP() << "no " ZUM_LDCONFIG_PATH;
    const std::string cache = sb_.real("/etc/ld.so.cache");
    // The package without a library has to go first. The log and the cache file last for the whole
    // test, so after the second install their absence could no longer be checked.
    const pkg_recipe plain{.name = "plain", .data = {{"/usr/bin/plain", "plain\n"}}};
    ASSERT_EQ(install({plain}), 0);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(log_.has("DEBUG", "zum_install_zuk: calling ldconfig"));

    // The content is not an ELF file, so the refresh has to be triggered without a valid library
    // inside.
    const pkg_recipe lib{.name = "libz", .data = {{"/usr/lib/libz.so.1", "not really elf"}}};
    ASSERT_EQ(install({lib}), 0);
    EXPECT_TRUE(log_.has("DEBUG", "zum_install_zuk: calling ldconfig"));
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_EQ(have_so, 0);
}

// Answers to the question about existing files that belong to no package, for the two
// conflicting files in the order the install meets them.
struct conflict_case {
    // Used as the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string label;
    // One letter and a line feed per answer; an empty text means that input ends at the first
    // question.
    std::string input;
    // Less than 2 when one answer settles the rest: "L" and "R" apply to both files, and "a" ends
    // the request.
    int questions;
    // First and second follow the order of handling, not the file names. Neither is read when the
    // request is expected to fail.
    bool first_written, second_written;
    int result;
};

// GoogleTest finds this function through the type's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const conflict_case &c, std::ostream *os) {
    *os << c.label;
}

class ConflictTest : public InstallTest, public ::testing::WithParamInterface<conflict_case> {};

TEST_P(ConflictTest, AnswersDecideWhatIsWritten) {
    const conflict_case &c = GetParam();
    // The modes differ from each other and from the shipped 0755, so the mode alone tells a kept
    // file from a replaced one.
    sb_.put("/usr/bin/one", "old one\n", 0700);
    sb_.put("/usr/bin/two", "old two\n", 0600);
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/usr/bin/one", "new one\n", 0755},
                                   {"/usr/bin/two", "new two\n", 0755},
                                   {"/usr/bin/three", "new three\n", 0755}}};
    testing::internal::CaptureStderr();
    int rc;
    {
        zumtest::ScriptedStdin feed(c.input);
        rc = install({tool});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.result);

    // The order in which the data files are handled is taken from the log, not assumed. If two is
    // met before one, conflicts[0] is /usr/bin/two and the first answer applies to it.
    std::vector<std::string> conflicts;
    for (const std::string &p : data_order())
        if (p != "/usr/bin/three") conflicts.push_back(p);
    // A successful request must have met both files. An aborted one may stop after the first, so
    // there the size is compared with itself and the next check asks for at least one.
    ASSERT_EQ(conflicts.size(), c.result == 0 ? 2u : conflicts.size());
    ASSERT_GE(conflicts.size(), 1u);

    // Counts the questions by searching on from one past each hit, so no question is counted
    // twice. For "r\nl\n" this gives 2, for "R\n" 1.
    int asked = 0;
    for (auto at = err.find("already exists on the filesystem. Choose your action");
         at != std::string::npos; at = err.find("already exists on the filesystem", at + 1))
        ++asked;
    EXPECT_EQ(asked, c.questions) << err;
    EXPECT_NE(err.find("The file " + conflicts[0] +
                       " already exists on the filesystem. Choose your action"),
              std::string::npos);
    for (const char *choice :
         {"l: leave existing file", "L: leave all existing files", "r: replace existing file",
          "R: replace all existing files", "a: abort installation", "Choice [r]"})
        EXPECT_NE(err.find(choice), std::string::npos) << choice;

    // An abort undoes the whole request, including earlier answers: after "r\na\n" the first file
    // still has its old text although its replacement was agreed to.
    if (c.result != 0) {
        EXPECT_TRUE(log_.has("ERROR", "aborting installation due to user request"));
        EXPECT_TRUE(log_.has("ERROR", "zum_install_zuk: Aborting"));
        EXPECT_EQ(sb_.content("/usr/bin/one"), "old one\n");
        EXPECT_EQ(sb_.content("/usr/bin/two"), "old two\n");
        EXPECT_FALSE(sb_.exists("/usr/bin/three"));
        EXPECT_FALSE(sb_.installed("tool"));
        EXPECT_FALSE(fs::exists(stage_dir(tool)));
        return;
    }
    const bool written[] = {c.first_written, c.second_written};
    // three meets no existing file, so it is in the index whatever the answers. The other two are
    // added only if written: with "l\nr\n" the index holds three and the second conflicting file.
    std::vector<std::string> index = {"/usr/bin/three"};
    for (int i = 0; i < 2; ++i) {
        const std::string &p = conflicts[static_cast<std::size_t>(i)];
        const std::string old_text = p == "/usr/bin/one" ? "old one\n" : "old two\n";
        const mode_t old_mode = p == "/usr/bin/one" ? 0700 : 0600;
        if (written[i]) {
            EXPECT_EQ(sb_.content(p), p == "/usr/bin/one" ? "new one\n" : "new two\n") << p;
            EXPECT_EQ(sb_.mode(p), 0755u) << p;
            EXPECT_TRUE(log_.has("ERROR", "Ok, will overwrite " + p));
            index.push_back(p);
        } else {
            EXPECT_EQ(sb_.content(p), old_text) << p;
            EXPECT_EQ(sb_.mode(p), old_mode) << p;
            EXPECT_TRUE(log_.has("ERROR", "Ok, will skip writing " + p + " to disk"));
        }
    }
    EXPECT_EQ(sb_.content("/usr/bin/three"), "new three\n");
    // A file left alone must not be listed, or the package would claim a file that it did not
    // write.
    EXPECT_EQ(sorted(lines_of(read_file(sb_.file_index("tool")))), sorted(index));
}

// The case with empty input expects two questions and both files written, which shows that the
// default choice [r] is taken anew for each question.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConflictTest,
    ::testing::Values(conflict_case{"leave_each", "l\nl\n", 2, false, false, 0},
                      conflict_case{"leave_all", "L\n", 1, false, false, 0},
                      conflict_case{"replace_then_leave", "r\nl\n", 2, true, false, 0},
                      conflict_case{"leave_then_replace", "l\nr\n", 2, false, true, 0},
                      conflict_case{"replace_all", "R\n", 1, true, true, 0},
                      conflict_case{"end_of_input_replaces", "", 2, true, true, 0},
                      conflict_case{"abort", "a\n", 1, false, false, -1},
                      conflict_case{"abort_second", "r\na\n", 2, false, false, -1}),
    [](const auto &info) { return info.param.label; });

TEST_F(InstallTest, AFileOfAnotherPackageAbortsWithoutAQuestion) {
    const pkg_recipe other{.name = "other", .data = {{"/usr/bin/shared", "other\n"}}};
    ASSERT_EQ(install({other}), 0);
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/usr/bin/shared", "tool\n"}, {"/usr/bin/tool", "tool\n"}},
                          .conf = {{"/etc/tool.conf", "c\n"}}};
    testing::internal::CaptureStderr();
    int rc;
    {
        // Answers are ready although no question is expected. If one were asked, "r" would allow
        // the replacement and the checks below would fail.
        zumtest::ScriptedStdin feed("r\nr\n");
        rc = install({tool});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err.find("already exists"), std::string::npos) << err;
    EXPECT_TRUE(log_.has("ERROR", "aborting installation, /usr/bin/shared exists and belongs to "
                                  "package other"));
    EXPECT_TRUE(logged("ERROR", "installation of tool failed with rc=-1\n"));
    EXPECT_EQ(sb_.content("/usr/bin/shared"), "other\n");
    // The conflict concerns one file, yet the package's other data file and its configuration must
    // be absent too.
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_FALSE(sb_.exists("/etc/tool.conf"));
    EXPECT_FALSE(sb_.installed("tool"));
    // The single line is the installation of other; the failed request adds none.
    EXPECT_EQ(actions().size(), 1u);
}

TEST_F(InstallTest, APathListedByTwoPackagesNamesTheOwnerTheInventoryNames) {
    const pkg_recipe first{.name = "first", .data = {{"/usr/bin/shared", "first\n"}}};
    ASSERT_EQ(install({first}), 0);
    // Only file indexes are written, without installing the packages, so three indexes now list
    // the shared path. It stands on their second line, so a lookup has to read past the first.
    for (const char *name : {"second", "third"})
        zumtest::sandbox::write(sb_.file_index(name), "/usr/bin/other\n/usr/bin/shared\n");
    // Asked once all three indexes are in place. The test does not fix which package is named,
    // only that the error message names the same one.
    zu::unique_str owner(zum_file_owner(sb_.handle(), "/usr/bin/shared"));
    ASSERT_NE(owner, nullptr);
    const pkg_recipe tool{.name = "tool", .data = {{"/usr/bin/shared", "tool\n"}}};
    EXPECT_EQ(install({tool}), -1);
    EXPECT_TRUE(log_.has("ERROR", "aborting installation, /usr/bin/shared exists and belongs to "
                                  "package " +
                                      std::string(owner.get())));
}

TEST_F(InstallTest, AFileOfADependencyInstalledByTheSameRequestIsOwned) {
    // app and dep both ship /usr/share/common, and neither is installed yet, so the clash lies
    // within the plan and not on the disk.
    const pkg_recipe app{.name = "app",
                         .depends = {"dep"},
                         .data = {{"/usr/bin/app", "app\n"}, {"/usr/share/common", "app\n"}}};
    const pkg_recipe dep{.name = "dep", .data = {{"/usr/share/common", "dep\n"}}};
    testing::internal::CaptureStderr();
    int rc;
    {
        zumtest::ScriptedStdin feed("r\n");
        rc = install({app, dep});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err.find("already exists"), std::string::npos) << err;
    // Found before the dependency goes in: the request changes nothing.
    EXPECT_TRUE(log_.has("ERROR", "zum_exe_install: Refusing the request: /usr/share/common would "
                                  "be installed by both dep and app; nothing of it was changed"));
    EXPECT_FALSE(sb_.installed("dep"));
    EXPECT_FALSE(sb_.exists("/usr/share/common"));
    // Not even dep, which would go in before app, may leave a line in the action log.
    EXPECT_TRUE(actions().empty());
    EXPECT_FALSE(sb_.exists("/usr/bin/app"));
}

} // namespace
