// A system whose only file system is full: removing packages is how its user frees space,
// so pzum remove and pzum recover must work there, and any failure must say what it is.
// The whole system root is moved onto a small tmpfs and filled to the last block; skipped
// where mounting is refused.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pzum/pzum_fixture.h"
#include "support/tmpfs_mount.h"

namespace zumtest {
namespace {

class PzumFullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // Its post-delete script kills pzum once when kill_once() says "kill".
        const std::string killer = "read -r w < '" + kill_once() +
                                   "' || exit 0\n"
                                   "[ \"$w\" = kill ] || exit 0\n"
                                   "echo done > '" +
                                   kill_once() +
                                   "'\n"
                                   "p=$PPID\n"
                                   "while [ \"$p\" -gt 1 ]; do\n"
                                   "  read -r c < /proc/$p/comm\n"
                                   "  if [ \"$c\" = pzum ]; then kill -KILL $p; exit 0; fi\n"
                                   "  read -r a b c p rest < /proc/$p/stat\n"
                                   "done\n"
                                   "exit 1\n";
        box.build({.name = "big",
                   .data = {{"/usr/share/big/a.txt", std::string(200000, 'a')},
                            {"/usr/share/big/b.txt", std::string(200000, 'b')}},
                   .init = {{"/99-del.sh", killer, 0755}}});
        box.index();
        ASSERT_EQ(box.run({"install", "big"}).status, 0);
        // The root, moved onto a file system of its own.
        const fs::path saved = box.tmp().file("saved-root");
        fs::copy(box.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        mounted_.emplace(box.root(), "size=4m,mode=0755");
        if (!mounted_->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted_->error());
        fs::copy(saved, box.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // A copy has none of the space reserved in advance: a run while the disk had room
        // reserves it, as on the system before its disk filled up.
        ASSERT_EQ(box.run({"recover"}).status, 0);
        fill();
    }
    void TearDown() override { mounted_.reset(); }

    // Writes a file until the file system has no block left.
    void fill() {
        std::FILE *f = std::fopen((box.root() + "/filler").c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
        struct statvfs sv {};
        ASSERT_EQ(::statvfs(box.root().c_str(), &sv), 0);
        ASSERT_EQ(sv.f_bavail, 0u) << "the file system is not full";
    }

    std::string kill_once() const { return box.tmp().file("kill-once"); }

    static void expect_no_false_cause(const run_result &r) {
        EXPECT_FALSE(contains(r.err, "in use by another program")) << show(r);
    }

    pzum_box box;
    std::optional<tmpfs_mount> mounted_;
};

TEST_F(PzumFullDisk, RemoveWorksAndFreesTheSpace) {
    const run_result r = box.run({"remove", "big"});
    expect_no_false_cause(r);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_FALSE(box.exists("/usr/share/big/a.txt"));
    EXPECT_FALSE(box.exists("/usr/share/big/b.txt"));
    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_FALSE(fs::exists(box.inventory() + "/stagearea/.intent"));
}

TEST_F(PzumFullDisk, ARemovalKilledMidwayIsRecoveredAndDoneAgain) {
    std::FILE *marker = std::fopen(kill_once().c_str(), "w");
    ASSERT_NE(marker, nullptr);
    std::fputs("kill\n", marker);
    std::fclose(marker);
    const run_result killed = box.run({"remove", "big"});
    ASSERT_EQ(killed.status, -1) << show(killed);
    ASSERT_TRUE(fs::exists(box.inventory() + "/stagearea/.intent"));

    const run_result r = box.run({"recover"});
    expect_no_false_cause(r);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_FALSE(fs::exists(box.inventory() + "/stagearea/.intent"));
    // Rolled back: the package is whole again, and its removal works.
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"big"});
    EXPECT_TRUE(box.exists("/usr/share/big/a.txt"));
    const run_result again = box.run({"remove", "big"});
    ASSERT_EQ(again.status, 0) << show(again);
    EXPECT_TRUE(box.installed_names().empty());
}

TEST_F(PzumFullDisk, RecoverWorks) {
    const run_result r = box.run({"recover"});
    expect_no_false_cause(r);
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"big"});
}

} // namespace
} // namespace zumtest

namespace zumtest {
namespace {

// Only a lock another program holds is a busy inventory: any other failure says its cause.
TEST(PzumLockFailure, NamesItsRealCause) {
    pzum_box box;
    fs::create_directories(box.inventory() + "/lock");
    const run_result r = box.run({"recover"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_FALSE(contains(r.err, "in use by another program")) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: cannot lock the package inventory " + box.inventory() +
                                    ": Is a directory\n"))
        << show(r);
}

} // namespace
} // namespace zumtest
