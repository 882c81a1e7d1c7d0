// A package's directories: every directory of its data fork, empty ones too, made with its
// mode; taken away, deepest first, when the package goes or an update drops them, unless
// something else is in them or another installed package has them; never left behind by a
// failed install.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/plan_delete.h"
#include "engine/recover.h"
#include "engine/remove.h"
#include "transactions/update_fixture.h"

namespace {

using updtest::fs::exists;
using updtest::fs::is_directory;
using zumtest::dir_entry;
using zumtest::pkg_recipe;

class PackageDirsTest : public updtest::update_test {
  protected:
    // The permission bits of the system path, or -1 when it is no directory.
    int dir_mode(const std::string &sys) const {
        struct stat st {};
        if (::lstat(sb.real(sys).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
    void make_dir(const std::string &sys, mode_t mode) const {
        updtest::fs::create_directories(sb.real(sys));
        ::chmod(sb.real(sys).c_str(), mode);
    }
    int remove_pkg(const std::string &name) {
        zut *raw = nullptr;
        updtest::unique_zut item(zum_pre_delete(h(), name.c_str(), 0, &raw));
        if (!item) return -100;
        return zum_exe_delete(h(), item.get());
    }
    void write_journal(const std::string &tail) const {
        zumtest::sandbox::write(sb.inventory() + "/stagearea/.intent", "zum-intent 1\n" + tail);
    }
    std::string record_of(const std::string &name) const {
        return zumtest::read_file(sb.inventory() + "/installed/" + name + "/dirs.txt");
    }
};

TEST_F(PackageDirsTest, InstallMakesEveryDirectoryOfTheDataForkWithItsMode) {
    make_dir("/opt", 0701);
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/usr/bin/tool", "tool\n", 0755}},
                          .data_dirs = {{"/etc/ssh/ssh_config.d", 0755},
                                        {"/var/lib/sudo/lectured", 0700},
                                        {"/opt", 0755},
                                        {"/opt/tool/cache", 0711}}};
    ASSERT_EQ(install(tool), 0);

    const struct {
        const char *path;
        int mode;
    } want[] = {{"/etc/ssh/ssh_config.d", 0755},
                {"/var/lib/sudo", 0755},
                {"/var/lib/sudo/lectured", 0700},
                {"/opt", 0701}, // was there: keeps its mode
                {"/opt/tool", 0755},
                {"/opt/tool/cache", 0711}};
    for (const auto &w : want) EXPECT_EQ(dir_mode(w.path), w.mode) << w.path;
    EXPECT_EQ(record_of("tool"), "zum-dirs 1\n/etc\n/etc/ssh\n/etc/ssh/ssh_config.d\n/opt\n"
                                 "/opt/tool\n/opt/tool/cache\n/usr\n/usr/bin\n/var\n/var/lib\n"
                                 "/var/lib/sudo\n/var/lib/sudo/lectured\n");
}

TEST_F(PackageDirsTest, UpdateMakesNewDirectoriesAndRemovesThoseItDrops) {
    pkg_recipe v1{.name = "app",
                  .data = {{"/usr/bin/app", "1\n", 0755}},
                  .data_dirs = {{"/var/lib/app/old/deeper", 0700}, {"/var/lib/app/kept", 0755}}};
    ASSERT_EQ(install(v1), 0);
    ASSERT_EQ(dir_mode("/var/lib/app/old/deeper"), 0700);
    zumtest::sandbox::write(sb.real("/var/lib/app/kept/mine"), "mine\n");

    pkg_recipe v2 = v1;
    v2.version = "2.0";
    v2.data = {{"/usr/bin/app", "2\n", 0755}};
    v2.data_dirs = {{"/var/lib/app/new", 0750}};
    ASSERT_EQ(update(v2), 0);

    EXPECT_FALSE(exists(sb.real("/var/lib/app/old")));
    EXPECT_EQ(dir_mode("/var/lib/app/new"), 0750);
    EXPECT_EQ(dir_mode("/var/lib/app/kept"), 0755); // a file of the user is in it
    EXPECT_EQ(record_of("app"), "zum-dirs 1\n/usr\n/usr/bin\n/var\n/var/lib\n/var/lib/app\n"
                                "/var/lib/app/new\n");
}

TEST_F(PackageDirsTest, RemovalTakesAwayOnlyEmptyDirectoriesNoOtherPackageHas) {
    const pkg_recipe other{.name = "other", .data_dirs = {{"/srv/shared", 0755}}};
    // Installed by a version of the engine that kept no list of directories: its
    // directories are those above its files.
    const pkg_recipe legacy{.name = "legacy", .data = {{"/srv/legacy/file", "l\n"}}};
    const pkg_recipe tool{.name = "tool",
                          .data = {{"/usr/share/tool/readme", "read me\n"}},
                          .data_dirs = {{"/var/lib/tool/a/b", 0700},
                                        {"/var/cache/tool", 0755},
                                        {"/srv/shared", 0755},
                                        {"/srv/legacy", 0755}}};
    ASSERT_EQ(install(other), 0);
    ASSERT_EQ(install(legacy), 0);
    ASSERT_EQ(install(tool), 0);
    updtest::fs::remove(sb.inventory() + "/installed/legacy/dirs.txt");
    updtest::fs::remove(sb.real("/srv/legacy/file")); // the administrator took it away
    zumtest::sandbox::write(sb.real("/var/cache/tool/mine"), "mine\n");

    ASSERT_EQ(remove_pkg("tool"), 0);

    EXPECT_FALSE(exists(sb.real("/var/lib/tool"))); // b, a, then tool
    EXPECT_FALSE(exists(sb.real("/usr")));
    EXPECT_TRUE(exists(sb.real("/var/cache/tool/mine")));
    EXPECT_TRUE(is_directory(sb.real("/srv/shared")));
    EXPECT_TRUE(is_directory(sb.real("/srv/legacy")));
    EXPECT_TRUE(is_directory(sb.inventory() + "/installed"));
    EXPECT_TRUE(is_directory(sb.inventory() + "/stagearea"));

    // The last package that has them takes them along.
    ASSERT_EQ(remove_pkg("other"), 0);
    EXPECT_FALSE(exists(sb.real("/srv/shared")));
    EXPECT_TRUE(is_directory(sb.real("/srv/legacy")));
    ASSERT_EQ(remove_pkg("legacy"), 0);
    EXPECT_FALSE(exists(sb.real("/srv")));
    EXPECT_TRUE(is_directory(sb.inventory()));
}

// One request that removes several packages: a directory goes with the last package of the
// request that has it, and stays while a package the request leaves has it.
TEST_F(PackageDirsTest, ARemovalOfManyTakesASharedDirectoryWithItsLastPackage) {
    const pkg_recipe keeper{.name = "keeper", .data_dirs = {{"/srv/kept", 0755}}};
    const pkg_recipe a{.name = "a", .data_dirs = {{"/srv/ab", 0755}, {"/srv/kept/a", 0755}}};
    const pkg_recipe b{.name = "b", .data_dirs = {{"/srv/ab/deep", 0755}, {"/srv/b", 0755}}};
    const pkg_recipe c{.name = "c", .data_dirs = {{"/srv/kept", 0755}, {"/srv/b", 0755}}};
    const pkg_recipe meta{.name = "meta", .depends = {"a", "b", "c"}};
    ASSERT_EQ(install(keeper), 0);
    for (const pkg_recipe *dep : {&a, &b, &c}) sb.build(*dep);
    ASSERT_EQ(install(meta), 0);
    ASSERT_TRUE(is_directory(sb.real("/srv/ab/deep")));

    ASSERT_EQ(remove_pkg("meta"), 0);

    for (const char *name : {"meta", "a", "b", "c"}) EXPECT_FALSE(sb.installed(name)) << name;
    for (const char *gone : {"/srv/ab", "/srv/b", "/srv/kept/a"})
        EXPECT_FALSE(exists(sb.real(gone))) << gone;
    EXPECT_TRUE(is_directory(sb.real("/srv/kept")));
    EXPECT_EQ(record_of("keeper"), "zum-dirs 1\n/srv\n/srv/kept\n");
}

TEST_F(PackageDirsTest, AFailedInstallLeavesNoDirectoryItMade) {
    make_dir("/var/lib", 0755);
    const pkg_recipe failing{.name = "failing",
                             .data = {{"/usr/lib/failing/lib.so", "lib\n"}},
                             .init = {{"/99-add.sh", "exit 1\n", 0755}},
                             .data_dirs = {{"/var/lib/failing/state", 0700}}};
    EXPECT_NE(install(failing), 0);

    EXPECT_FALSE(exists(sb.real("/usr")));
    EXPECT_FALSE(exists(sb.real("/var/lib/failing")));
    EXPECT_TRUE(is_directory(sb.real("/var/lib")));
}

// A removal stopped after its commit: the recovery completes it, directories included.
TEST_F(PackageDirsTest, RecoveryRemovesTheDirectoriesOfACommittedRemoval) {
    const pkg_recipe tool{.name = "tool", .data_dirs = {{"/var/lib/tool/a", 0700}}};
    ASSERT_EQ(install(tool), 0);
    write_journal("txn remove tool tool_x86_64_1.0\nstep removal\nprune /var/lib/tool/a\n"
                  "prune /var/lib/tool\nstep unregister\n");

    EXPECT_EQ(zum_recover(h()), 1);
    EXPECT_FALSE(exists(sb.real("/var/lib/tool")));
    EXPECT_FALSE(exists(sb.inventory() + "/installed/tool"));
    EXPECT_TRUE(is_directory(sb.real("/var/lib")));
}

// An install stopped in its copy step: the recovery takes away the directories it made,
// but not one that something else was put in meanwhile.
TEST_F(PackageDirsTest, RecoveryOfAnInstallRemovesTheDirectoriesItMade) {
    ASSERT_TRUE(h()->locked || sb.lock());
    make_dir("/srv/x/y", 0700);
    make_dir("/srv/z", 0755);
    zumtest::sandbox::write(sb.real("/srv/z/mine"), "mine\n");
    write_journal("txn install x x_x86_64_1.0\nstep unpack\nstep copy\nmkdir /srv\n"
                  "mkdir /srv/x\nmkdir /srv/x/y\nmkdir /srv/z\n");

    EXPECT_EQ(zum_recover(h()), 1);
    EXPECT_FALSE(exists(sb.real("/srv/x")));
    EXPECT_TRUE(exists(sb.real("/srv/z/mine")));
}

} // namespace
