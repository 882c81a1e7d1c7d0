// pzum undo: a transaction reverted from the kept package files, through the real pzum on a
// sandboxed system; the tree and the inventory after it compared with those before.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

namespace fs = std::filesystem;

// Every path of the root with its kind, mode and content, but for what is a log, a cache or
// the history; the inventory's times blanked.
std::map<std::string, std::string> tree_of(const pzum_box &box) {
    std::map<std::string, std::string> out;
    const std::string root = box.root();
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const std::string sys = e.path().string().substr(root.size());
        bool skipped = false;
        for (const char *skip : {"/var/lib/zum/history", "/var/cache/zum", "/var/lib/zum/stagearea",
                                 "/var/lib/zum/install.log", "/var/lib/zum/installed.summary",
                                 "/var/lib/zum/catalogue", "/var/lib/zum/lock"})
            skipped = skipped || sys.starts_with(skip);
        if (skipped) continue;
        struct stat st {};
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << sys;
        std::string what = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            what += " -> " + fs::read_symlink(e.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            std::string text = read_file(e.path().string());
            if (sys.starts_with("/var/lib/zum/installed/")) {
                std::string kept;
                for (const std::string &line : run_result::lines(text))
                    if (line.find("Time") == std::string::npos) kept += line + "\n";
                text = kept;
            }
            what += " " + text;
        }
        out[sys] = what;
    }
    return out;
}

// Name, version, install reason and head of every installed package.
std::vector<std::string> inventory_of(const pzum_box &box) {
    std::vector<std::string> out;
    for (const std::string &n : box.installed_names()) {
        zu::unique_zui z = box.record(n);
        out.push_back(n + " " + (z->version ? z->version : "") + " " + z->install_type + " " +
                      (z->install_head ? z->install_head : "-"));
    }
    return out;
}

class PzumUndo : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "oldlib", .data = {{"/usr/lib/oldlib.so", "old\n", 0755}}});
        box.build({.name = "app",
                   .depends = {"oldlib"},
                   .data = {{"/usr/bin/app", "app one\n", 0755}, {"/usr/share/app/a", "a1\n"}},
                   .conf = {{"/etc/app.conf", "one=1\n"}}});
        box.index();
        ASSERT_EQ(box.run({"--yes", "install", "app"}).status, 0);
        box.build({.name = "newlib", .data = {{"/usr/lib/newlib.so", "new\n"}}});
        box.build({.name = "app",
                   .version = "2.0",
                   .depends = {"newlib"},
                   .data = {{"/usr/bin/app", "app two\n", 0700}, {"/usr/share/app/b", "b2\n"}},
                   .conf = {{"/etc/app.conf", "two=2\n"}}});
        box.index();
        before = tree_of(box);
        inventory = inventory_of(box);
    }

    run_result yes(std::vector<std::string> args) {
        args.insert(args.begin(), "--yes");
        return box.run(args);
    }

    pzum_box box;
    std::map<std::string, std::string> before;
    std::vector<std::string> inventory;
};

// No one request installs, upgrades and removes: the nearest is an upgrade that brings a new
// dependency (transaction 2) and the autoremove of the one it dropped (3). Undone in turn,
// they give the tree back as it was.
TEST_F(PzumUndo, UpgradeWithNewDependencyAndAutoremoveUndoneRestoreTheTree) {
    ASSERT_EQ(yes({"upgrade", "app"}).status, 0);
    ASSERT_EQ(yes({"autoremove"}).status, 0);
    ASSERT_EQ(box.installed_names(), (std::vector<std::string>{"app", "newlib"}));
    const auto upgraded = tree_of(box);

    const run_result u3 = yes({"undo", "3"});
    ASSERT_EQ(u3.status, 0) << show(u3);
    EXPECT_EQ(box.installed_version("oldlib"), "1.0");
    const run_result u2 = yes({"undo", "2"});
    ASSERT_EQ(u2.status, 0) << show(u2);
    EXPECT_TRUE(contains(u2.out, "downgrade app 2.0 -> 1.0")) << u2.out;
    EXPECT_TRUE(contains(u2.out, "remove    newlib 1.0")) << u2.out;

    EXPECT_EQ(inventory_of(box), inventory);
    EXPECT_EQ(tree_of(box), before);

    // Each undo is a transaction of its own that names the one it undid, so a second undo of
    // that one is refused; the undo itself can be undone.
    const run_result again = yes({"undo", "2"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.err, "transaction 2 was undone already, by transaction 5"))
        << show(again);
    EXPECT_EQ(tree_of(box), before);
    // Undone in the opposite order, the undos give the state after the autoremove back.
    const run_result redo = yes({"undo", "5"});
    ASSERT_EQ(redo.status, 0) << show(redo);
    const run_result redo2 = yes({"undo", "4"});
    ASSERT_EQ(redo2.status, 0) << show(redo2);
    EXPECT_EQ(tree_of(box), upgraded);
}

TEST_F(PzumUndo, AnInstallWithItsDependencyGoesWholly) {
    box.build({.name = "tool", .depends = {"newlib"}, .conf = {{"/etc/tool.conf", "t\n"}}});
    box.index();
    ASSERT_EQ(yes({"install", "tool"}).status, 0);
    const run_result plan = box.run({"--format", "json", "--dry-run", "undo", "2"});
    ASSERT_EQ(plan.status, 0) << show(plan);
    EXPECT_TRUE(contains(plan.out, "\"request\":\"undo\",\"undoes\":2")) << plan.out;
    EXPECT_TRUE(box.installed("tool"));
    const run_result u = yes({"undo", "2"});
    ASSERT_EQ(u.status, 0) << show(u);
    EXPECT_EQ(inventory_of(box), inventory);
    EXPECT_EQ(tree_of(box), before);
}

// The configuration file a removal leaves stays as it was; the dependency comes back as one.
TEST_F(PzumUndo, ARemovalWithItsDependencyComesBackAsItWas) {
    box.write(box.real("/etc/app.conf"), "one=1\nmine=1\n");
    before = tree_of(box);
    ASSERT_EQ(yes({"remove", "app"}).status, 0);
    ASSERT_EQ(box.installed_names(), std::vector<std::string>{});
    const run_result u = yes({"undo", "2"});
    ASSERT_EQ(u.status, 0) << show(u);
    EXPECT_EQ(inventory_of(box), inventory);
    EXPECT_EQ(tree_of(box), before);
}

TEST_F(PzumUndo, AMissingKeptFileIsNamedAndNothingChanges) {
    ASSERT_EQ(yes({"upgrade", "app"}).status, 0);
    const std::string kept = box.real("/var/cache/zum/kept/app/1.0.zuk");
    ASSERT_TRUE(fs::exists(kept));
    fs::remove(kept);
    const auto now = tree_of(box);
    const run_result u = yes({"undo", "2"});
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(contains(u.err, "the package file of app 1.0 is gone")) << show(u);
    EXPECT_TRUE(contains(u.err, kept)) << show(u);
    EXPECT_EQ(tree_of(box), now);
    EXPECT_EQ(box.installed_version("app"), "2.0");
}

TEST_F(PzumUndo, BadRequestsAreRefused) {
    ASSERT_EQ(yes({"upgrade", "app"}).status, 0);
    const auto now = tree_of(box);
    struct bad {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    for (const bad &b : std::vector<bad>{
             {{"undo", "x1"}, 1, "x1 is not a transaction id"},
             {{"undo", "0"}, 1, "0 is not a transaction id"},
             {{"undo", "99"}, 1, "there is no transaction 99 in the history"},
             {{"undo"}, 2, "undo: name one transaction"},
             {{"undo", "1", "2"}, 2, "undo: name one transaction"},
             {{"--format", "csv", "undo", "1"}, 2, "csv"},
         }) {
        const run_result r = yes(b.args);
        EXPECT_EQ(r.status, b.status) << show(r);
        EXPECT_TRUE(contains(r.err, b.says)) << show(r);
    }
    // A record that cannot be read: no undo, as it might be one of the asked one.
    {
        std::FILE *f = std::fopen(box.real("/var/lib/zum/history/00000007.txt").c_str(), "w");
        std::fputs("zum-history 1\nid 7\n", f);
        std::fclose(f);
    }
    const run_result r = yes({"undo", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "the history store is damaged")) << show(r);
    EXPECT_TRUE(contains(r.err, "00000007.txt")) << show(r);
    EXPECT_EQ(tree_of(box), now);
}

TEST_F(PzumUndo, CleanupKeepsTheNewestKeptVersions) {
    ASSERT_EQ(yes({"upgrade", "app"}).status, 0);
    const std::string dir = box.real("/var/cache/zum/kept/app");
    ASSERT_TRUE(fs::exists(dir + "/1.0.zuk"));
    ASSERT_TRUE(fs::exists(dir + "/2.0.zuk"));
    ASSERT_EQ(yes({"cleanup"}).status, 0); // the default keeps three
    EXPECT_TRUE(fs::exists(dir + "/1.0.zuk"));
    box.configure("kept_versions=1");
    const run_result c = yes({"cleanup"});
    ASSERT_EQ(c.status, 0) << show(c);
    EXPECT_TRUE(contains(c.out, "cleanup removed 1 kept package file beyond kept_versions"))
        << c.out;
    EXPECT_FALSE(fs::exists(dir + "/1.0.zuk"));
    EXPECT_TRUE(fs::exists(dir + "/2.0.zuk")); // the installed version's
    const run_result u = yes({"undo", "2"});
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(contains(u.err, "the package file of app 1.0 is gone")) << show(u);
}

// What a killed request leaves: its record "interrupted", its packages pending. The next
// command that takes the lock settles it by the inventory.
TEST_F(PzumUndo, AKilledRequestsRecordIsSettledByTheNextLock) {
    const std::string file = box.real("/var/lib/zum/history/00000002.txt");
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        std::fputs("zum-history 1\nid 2\nstart 1\nend 0\nuser root 0\ncommand pzum\n"
                   "result interrupted\n"
                   "package upgrade pending app - 0.5 1.0 requested -\n"
                   "package mark pending oldlib - 1.0 1.0 dependency app\n"
                   "package reinstall pending app - 1.0 1.0 requested -\n"
                   "package mark pending app - 1.0 1.0 dependency -\n"
                   "end\n",
                   f);
        std::fclose(f);
    }
    const run_result r = box.run({"recover"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::string text = read_file(file);
    EXPECT_TRUE(contains(text, "result failed\n")) << text;
    EXPECT_TRUE(contains(text, "package upgrade done app")) << text;
    EXPECT_TRUE(contains(text, "package mark done oldlib")) << text;
    // No update time since it began: the reinstall did not happen; app is no dependency.
    EXPECT_TRUE(contains(text, "package reinstall pending app")) << text;
    EXPECT_TRUE(contains(text, "package mark pending app")) << text;
}

// A kept file is a link to the stage file; a download of other content under that name
// (a package rebuilt with the same version) must not write through it.
TEST_F(PzumUndo, AKeptFileIsALinkThatANewDownloadLeavesAlone) {
    const std::string kept = box.real("/var/cache/zum/kept/app/1.0.zuk");
    const std::string staged = box.real("/var/lib/zum/stagearea/app_x86_64_1.0.zuk");
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    const std::string first = read_file(kept);
    ASSERT_EQ(yes({"remove", "app"}).status, 0);
    box.build({.name = "app",
               .depends = {"oldlib"},
               .data = {{"/usr/bin/app", "another build\n", 0755}},
               .init = {{"/00-add.sh", "exit 1\n", 0755}}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = yes({"install", "-o", "version=1.0", "app"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_NE(read_file(staged), first); // the new download
    EXPECT_EQ(read_file(kept), first);
}

// A reinstall killed after its package was done: its update time tells.
TEST_F(PzumUndo, AKilledReinstallDoneIsSettledAsDone) {
    const run_result re = yes({"reinstall", "oldlib"});
    ASSERT_EQ(re.status, 0) << show(re);
    const std::string file = box.real("/var/lib/zum/history/00000002.txt");
    std::string text = read_file(file);
    ASSERT_TRUE(contains(text, "package reinstall done oldlib")) << text;
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"result complete", "result interrupted"},
          {"reinstall done", "reinstall pending"}})
        text.replace(text.find(from), from.size(), to);
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ASSERT_EQ(box.run({"recover"}).status, 0);
    text = read_file(file);
    EXPECT_TRUE(contains(text, "result failed\n")) << text;
    EXPECT_TRUE(contains(text, "package reinstall done oldlib")) << text;
}

} // namespace
} // namespace zumtest
