// pzum reinstall and the checks a request makes before its first package changes anything:
// the real command against a sandboxed system.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

namespace fs = std::filesystem;

// Runs pzum install and reinstall in a sandboxed root and compares file contents, modes and
// package records before and after. The reinstall tests first damage installed files, so that a
// restored file can be told from one left alone. The request checks give the faulty package a
// dependency named lib: if lib is absent afterwards, the request was refused before its first
// step. The test for lack of room mounts a small file system and is skipped where that is not
// allowed.
TEST(PzumReinstall, RestoresADeletedAndAChangedFileAndKeepsTheHistory) {
    pzum_box box;
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib\n"}}});
    box.build({.name = "app",
               .depends = {"lib"},
               .data = {{"/usr/bin/app", "#app\n", 0755}, {"/usr/share/app.txt", "text\n"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // The record is kept for comparison. lib came in only because app depends on it, which the
    // type 'D' records.
    const zu::unique_zui before = box.record("lib");
    ASSERT_EQ(before->install_type, 'D');
    fs::remove(box.real("/usr/lib/lib.txt"));
    // Content and mode are both changed, 0755 to 0644, so that the restoring of each can be
    // checked.
    box.put("/usr/bin/app", "changed\n", 0644);

    const run_result r = box.run({"reinstall", "lib", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.content("/usr/lib/lib.txt"), "lib\n");
    EXPECT_EQ(box.content("/usr/bin/app"), "#app\n");
    EXPECT_EQ(box.mode("/usr/bin/app"), 0755u);
    EXPECT_TRUE(contains(r.out, "pzum: reinstalled lib 1.0\n")) << show(r);
    const zu::unique_zui after = box.record("lib");
    // Naming lib on the command line does not turn it into an explicit install: it stays a
    // dependency of app and keeps its first install time.
    EXPECT_EQ(after->install_type, 'D');
    EXPECT_STREQ(after->install_head, "app");
    EXPECT_EQ(after->install_time, before->install_time);
    EXPECT_EQ(box.installed_version("lib"), "1.0");
}

TEST(PzumReinstall, TakesAPackageFileOfTheInstalledVersionOnly) {
    pzum_box box;
    box.build({.name = "tool", .data = {{"/usr/bin/tool", "#1\n"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "tool"}).status, 0);
    box.put("/usr/bin/tool", "broken\n");
    // The same name and version as installed, but written to a path outside the repository, so the
    // package is taken from the file given.
    const std::string same =
        box.build({.name = "tool", .data = {{"/usr/bin/tool", "#1\n"}}}, box.tmp().file("t.zuk"));
    const run_result r = box.run({"reinstall", same});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.content("/usr/bin/tool"), "#1\n");

    const std::string other =
        box.build({.name = "tool", .version = "2.0"}, box.tmp().file("tool-2.0.zuk"));
    // The run above repaired the file, so it is broken again; if it is still broken after the
    // refusal, nothing was touched.
    box.put("/usr/bin/tool", "broken\n");
    const run_result no = box.run({"reinstall", other});
    EXPECT_EQ(no.status, 1) << show(no);
    EXPECT_TRUE(contains(no.err, "but tool 1.0 is installed")) << show(no);
    EXPECT_EQ(box.content("/usr/bin/tool"), "broken\n");
    EXPECT_EQ(box.installed_version("tool"), "1.0");
}

TEST(PzumReinstall, RefusesANameNotInstalled) {
    pzum_box box;
    box.build({.name = "tool"});
    box.index();
    // tool is indexed, so it could be installed; the refusal rests on its not being installed, and
    // reinstall does not fall back to an install.
    const run_result r = box.run({"reinstall", "tool"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: tool is not installed\n")) << show(r);
    EXPECT_FALSE(box.installed("tool"));
}

TEST(PzumReinstall, AFailingScriptRollsItBack) {
    pzum_box box;
    box.build({.name = "tool", .data = {{"/usr/bin/tool", "#1\n"}, {"/usr/bin/aid", "aid\n"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "tool"}).status, 0);
    box.put("/usr/bin/tool", "mine\n");
    fs::remove(box.real("/usr/bin/aid"));
    // Name and version equal the installed ones, so the request gets past the version check and
    // fails only when the script exits with 1.
    const std::string failing =
        box.build({.name = "tool",
                   .data = {{"/usr/bin/tool", "#1\n"}, {"/usr/bin/aid", "aid\n"}},
                   .init = {{"/99-add.sh", "exit 1\n", 0755}}},
                  box.tmp().file("tool-1.0.zuk"));
    const run_result r = box.run({"reinstall", failing});
    EXPECT_EQ(r.status, 1) << show(r);
    // Rolling back returns to the state just before the reinstall, not to the packaged one: the
    // local edit is back and the deleted file is absent again.
    EXPECT_EQ(box.content("/usr/bin/tool"), "mine\n");
    EXPECT_FALSE(box.exists("/usr/bin/aid"));
    EXPECT_EQ(box.installed_version("tool"), "1.0");
}

// A small file system inside the system root, when this process may mount one.
struct small_mount {
    std::string where;
    // True only after a successful mount; the destructor and the test's skip both depend on it.
    bool mounted = false;
    // The directory is made first because mount needs an existing mount point.
    small_mount(pzum_box &box, const std::string &sys, const char *size) : where(box.real(sys)) {
        fs::create_directories(where);
        const std::string opts = std::string("size=") + size;
        mounted =
            ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    }
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    ~small_mount() {
        if (mounted) ::umount2(where.c_str(), MNT_DETACH);
    }
};

TEST(PzumChecks, AFileSystemWithoutRoomRefusesTheRequestBeforeAnything) {
    pzum_box box;
    // Declared after box and so destroyed before it: the mount is gone by the time the sandbox is
    // torn down.
    small_mount small(box, "/opt/small", "1M");
    if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib\n"}}});
    // The file is 2097152 bytes and the mount holds 1048576. lib lies outside the mount, so its
    // own file is not what lacks room.
    box.build({.name = "big",
               .depends = {"lib"},
               .data = {{"/opt/small/big.bin", std::string(2 * 1024 * 1024, 'b')}}});
    box.index();
    const run_result r = box.run({"install", "big"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "on the file system of /opt/small, where")) << show(r);
    EXPECT_FALSE(box.installed("lib"));
    EXPECT_FALSE(box.exists("/usr/lib/lib.txt"));
    EXPECT_FALSE(box.exists("/opt/small/big.bin"));

    // What fits goes in.
    box.build({.name = "fits", .data = {{"/opt/small/fits.txt", "fits\n"}}});
    // The same mount now takes a small file, which shows that the refusal was about size and not
    // about the place.
    box.index();
    const run_result ok = box.run({"install", "fits"});
    EXPECT_EQ(ok.status, 0) << show(ok);
    EXPECT_EQ(box.content("/opt/small/fits.txt"), "fits\n");
}

TEST(PzumChecks, AConflictWithAnInstalledPackageRefusesTheRequestBeforeAnything) {
    pzum_box box;
    box.build({.name = "owner", .data = {{"/usr/bin/shared", "owner\n"}}});
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib\n"}}});
    // Only app clashes with owner over /usr/bin/shared. lib has no conflict and would go in first
    // as a dependency, so its absence shows that the whole request was checked beforehand.
    box.build({.name = "app", .depends = {"lib"}, .data = {{"/usr/bin/shared", "app\n"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "owner"}).status, 0);
    const run_result r = box.run({"install", "app"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "/usr/bin/shared belongs to the installed package owner, and app "
                                "would install it too"))
        << show(r);
    EXPECT_FALSE(box.installed("lib"));
    EXPECT_FALSE(box.exists("/usr/lib/lib.txt"));
    EXPECT_EQ(box.content("/usr/bin/shared"), "owner\n");
}

} // namespace
} // namespace zumtest
