// A system root with directories that another user can write: links that user plants,
// in the inventory or in a directory a package installs into, and a user racing the
// engine's creation of a file, never carry root's writes anywhere else and never leave an
// installed file in that user's hands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/actionlog.h"
#include "engine/fileops.h"
#include "engine/plan_delete.h"
#include "engine/recover.h"
#include "engine/remove.h"
#include "engine/update.h"
#include "support/other_user.h"
#include "transactions/install_fixture.h"

namespace {

using zumtest::file_entry;
using zumtest::pkg_recipe;
using zumtest::unique_zut;
namespace fs = std::filesystem;

class SharedDirTest : public zumtest::InstallFixture {
  protected:
    void SetUp() override {
        if (!zumtest::can_be_other_user()) GTEST_SKIP() << "needs root to become another user";
        InstallFixture::SetUp();
        // The other user may reach into the root, as on a real system.
        ::chmod(sb_.tmp().file("").c_str(), 0755);
        ::chmod(sb_.root().c_str(), 0755);
    }

    // A directory of the root with mode (set after the umask), owned by root.
    void dir(const std::string &sys, mode_t mode) const {
        fs::create_directories(sb_.real(sys));
        ::chmod(sb_.real(sys).c_str(), mode);
    }
    uid_t owner(const std::string &sys) const {
        struct stat st {};
        return ::lstat(sb_.real(sys).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    }
    // What the other user does once, as that user; the status of its body.
    static int as_other(const std::function<int()> &body) { return zumtest::as_other_user(body); }

    int remove_pkg(const std::string &name) {
        zut *raw = nullptr;
        unique_zut item(zum_pre_delete(sb_.handle(), name.c_str(), 0, &raw));
        if (!item) return -100;
        return zum_exe_delete(sb_.handle(), item.get());
    }
};

// The other user swaps a directory of the package in a directory it may write for a link
// to etc/: the removal does not follow it, and root's file of the same name stays.
TEST_F(SharedDirTest, RemovalDoesNotFollowALinkTheOtherUserPlanted) {
    dir("/srv/drop", 0777);
    sb_.put("/etc/shadow.conf", "root's own\n", 0600);
    const pkg_recipe p{.name = "dropper", .data = {{"/srv/drop/sub/shadow.conf", "pkg\n", 0644}}};
    ASSERT_EQ(install({p}), 0);
    const std::string sub = sb_.real("/srv/drop/sub");
    ASSERT_EQ(as_other([&] {
                  if (::rename(sub.c_str(), (sub + ".moved").c_str()) != 0) return 1;
                  return ::symlink("/etc", sub.c_str()) == 0 ? 0 : 2;
              }),
              0);

    remove_pkg("dropper");

    EXPECT_EQ(sb_.content("/etc/shadow.conf"), "root's own\n");
    EXPECT_TRUE(fs::is_symlink(sub));
}

// A link the other user planted where a package's directory will be does not redirect the
// install into etc/.
TEST_F(SharedDirTest, InstallDoesNotFollowALinkTheOtherUserPlanted) {
    dir("/srv/drop", 0777);
    const std::string sub = sb_.real("/srv/drop/sub");
    ASSERT_EQ(as_other([&] { return ::symlink("/etc", sub.c_str()) == 0 ? 0 : 1; }), 0);
    const pkg_recipe p{.name = "dropper", .data = {{"/srv/drop/sub/planted.conf", "pkg\n", 0644}}};

    EXPECT_NE(install({p}), 0);

    EXPECT_FALSE(sb_.exists("/etc/planted.conf"));
    EXPECT_FALSE(sb_.installed("dropper"));
}

// An update of a file whose directory the other user swapped for a link to etc/ does not
// write etc/.
TEST_F(SharedDirTest, UpdateDoesNotFollowALinkTheOtherUserPlanted) {
    dir("/srv/drop", 0777);
    pkg_recipe p{.name = "tool", .data = {{"/srv/drop/sub/tool.conf", "v1\n", 0644}}};
    ASSERT_EQ(install({p}), 0);
    const std::string sub = sb_.real("/srv/drop/sub");
    ASSERT_EQ(as_other([&] {
                  if (::rename(sub.c_str(), (sub + ".moved").c_str()) != 0) return 1;
                  return ::symlink("/etc", sub.c_str()) == 0 ? 0 : 2;
              }),
              0);
    p.version = "2.0";
    p.data = {{"/srv/drop/sub/tool.conf", "v2\n", 0644}};
    sb_.build(p);
    void *conn = sb_.catalogue();
    std::string repo = sb_.repo();
    char *dirs[] = {repo.data(), nullptr};
    zut *raw = nullptr;
    unique_zut item(zum_pre_update(sb_.handle(), conn, "tool", nullptr, nullptr, dirs, &raw));
    ASSERT_NE(item, nullptr);
    zum_exe_update(sb_.handle(), item.get(), conn, 0);

    EXPECT_FALSE(sb_.exists("/etc/tool.conf"));
}

// Installing into a directory others may write says so, naming the directory.
TEST_F(SharedDirTest, InstallIntoADirectoryOthersMayWriteIsWarnedAbout) {
    for (const auto &[path, mode] : {std::pair{"/pub", 01777}, std::pair{"/grp", 0775}}) {
        dir(path, static_cast<mode_t>(mode));
    }
    const pkg_recipe p{.name = "pub",
                       .data = {{"/pub/file", "x\n", 0644},
                                {"/grp/file", "y\n", 0644},
                                {"/usr/bin/quiet", "z\n", 0755}}};
    ASSERT_EQ(install({p}), 0);
    for (const char *d : {"/pub", "/grp"})
        EXPECT_TRUE(
            logged("WARNING", std::string("Other users than root can write the directory ") + d +
                                  ": they may replace or remove what is installed there"))
            << d;
    EXPECT_FALSE(logged("WARNING", "Other users than root can write the directory /usr/bin: they "
                                   "may replace or remove what is installed there"));
}

// The other user keeps creating the file at the destination (a sticky directory, as /tmp)
// in the moment between the removal of the old file and the creation of the new one, and
// keeps planting a link to a file of its own there: every copy still ends with root's file
// holding the new content, and the link's target is never written.
TEST_F(SharedDirTest, CopyRacedByAnotherUserEndsWithRootsFile) {
    dir("/tmp", 01777);
    const std::string target = sb_.real("/tmp/racy.conf");
    const std::string victim = sb_.real("/tmp/victim");
    ASSERT_EQ(as_other([&] {
                  int fd = ::open(victim.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                  return fd >= 0 && ::write(fd, "mine\n", 5) == 5 && ::close(fd) == 0 ? 0 : 1;
              }),
              0);
    const std::string source = sb_.tmp().write("new.conf", "the new content\n");
    const std::string backups = sb_.tmp().file("backups");
    // Root's old file back at the name in one step, whatever the other user put there.
    const std::string old_copy = sb_.real("/tmp/.old-content");
    auto put_old = [&] {
        sb_.put("/tmp/.old-content", "the old content\n");
        return ::rename(old_copy.c_str(), target.c_str()) == 0;
    };
    ASSERT_TRUE(put_old());
    int taken = 0;
    int done = 0;
    {
        zumtest::other_user_loop racer(
            [&] {
                const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                if (fd >= 0) ::close(fd);
                ::symlink(victim.c_str(), target.c_str());
            },
            50'000'000);
        for (int i = 0; i < 200; ++i) {
            fs::remove_all(backups);
            if (zum_zuf_copy("/tmp/racy.conf", source.c_str(), backups.c_str(), 1) < 0) continue;
            ++done;
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
                zumtest::read_file(target) != "the new content\n")
                ++taken;
            ASSERT_TRUE(put_old());
        }
        racer.stop();
    }
    EXPECT_GT(done, 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(zumtest::read_file(victim), "mine\n");
}

// Links planted in the inventory: the stage area as a link to a directory of the other
// user's, the action log as a link to a file of root's. Nothing of them is changed.
TEST_F(SharedDirTest, LinksPlantedInTheInventoryAreNotFollowed) {
    const std::string theirs = sb_.tmp().file("theirs");
    fs::create_directories(theirs + "/keep");
    ::chmod(theirs.c_str(), 0755);
    const std::string precious = sb_.tmp().write("precious", "root's file\n");
    ASSERT_EQ(zum_unlock(sb_.handle()), 0);
    fs::remove_all(sb_.inventory() + "/stagearea");
    fs::create_directory_symlink(theirs, sb_.inventory() + "/stagearea");
    fs::create_symlink(precious, sb_.real(ZUM_ACTION_LOG_PATH));

    zum_lock(sb_.handle());
    zum_recover(sb_.handle());
    zum_log_action(ZUM_ACTION_INSTALLED, nullptr, "tool_x86_64_1.0", nullptr);
    install({pkg_recipe{.name = "tool", .data = {{"/usr/bin/tool", "t\n", 0755}}}});

    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::is_directory(theirs + "/keep"));
    std::size_t entries = 0;
    for (const auto &e : fs::directory_iterator(theirs)) entries += e.path().filename() != "keep";
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(zumtest::read_file(precious), "root's file\n");
}

} // namespace
