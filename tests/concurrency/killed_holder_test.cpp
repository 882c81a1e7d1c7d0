// A pzum killed with SIGKILL while it holds the inventory lock: the lock goes with the
// process, so the next pzum takes it at once; once the orphaned script has ended, it puts
// the interrupted install right and does its own work.
#include <sys/stat.h>

#include "concurrency/pzum_child.h"
#include "concurrency/settled.h"

namespace zumtest {
namespace {

constexpr std::chrono::seconds kLiveness{120};

// Lets a script blocked reading the fifo go on: opening and closing the write end gives it
// end of input. Done on every path, so that no script outlives the test.
class fifo_release {
  public:
    explicit fifo_release(std::string path) : path_(std::move(path)) {}
    ~fifo_release() { now(); }
    void now() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    fifo_release(const fifo_release &) = delete;
    fifo_release &operator=(const fifo_release &) = delete;

  private:
    std::string path_;
};

TEST(PzumKilledHolder, FreesTheLockForTheNextCommand) {
    pzum_box box;
    const std::string started = box.tmp().file("started");
    const std::string hold = box.tmp().file("hold.fifo");
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    // The pre-install script says that it runs, then waits: pzum holds the lock meanwhile.
    box.build({.name = "held",
               .data = {{"/usr/share/held/data.txt", "held\n"}},
               .init = {{"/00-add.sh",
                         "echo running > '" + started + "'\nread line < '" + hold + "'\n"}}});
    box.build({.name = "after", .data = {{"/usr/share/after/data.txt", "after\n"}}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);

    fifo_release release(hold);
    pzum_child holder(box, {"--yes", "install", "held"}, box.tmp().file("holder"));
    const auto until = steady::now() + kLiveness;
    while (!fs::exists(started) && !holder.poll() && steady::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(started)) << holder.account();
    ASSERT_TRUE(holder.running());
    holder.kill();

    // The script is still blocked, orphaned: it must not have kept the lock either, and the
    // interrupted install is not rolled back under it while it runs.
    const run_result waiting = box.run({"--yes", "install", "after"});
    EXPECT_NE(waiting.status, 0) << show(waiting);
    EXPECT_FALSE(contains(waiting.err, lock_message(box))) << show(waiting);
    EXPECT_TRUE(contains(waiting.err, "the script 00-add.sh of held of the interrupted "
                                      "transaction is still running"))
        << show(waiting);
    EXPECT_FALSE(box.installed("after"));

    // Once the script has ended, the next command puts the install right.
    release.now();
    run_result next = box.run({"--yes", "install", "after"});
    for (int i = 0; i < 600 && next.status != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        next = box.run({"--yes", "install", "after"});
    }
    EXPECT_EQ(next.status, 0) << show(next);
    EXPECT_FALSE(contains(next.err, lock_message(box))) << show(next);
    EXPECT_TRUE(contains(next.out, "pzum: recovered ")) << show(next);
    EXPECT_TRUE(box.installed("after"));
    EXPECT_EQ(box.content("/usr/share/after/data.txt"), "after\n");

    // Killed before its commit point, the install was rolled back by the next command.
    EXPECT_FALSE(box.installed("held"));
    EXPECT_FALSE(box.exists("/usr/share/held/data.txt"));
    EXPECT_TRUE(stage_area_holds_only_packages(box));
    EXPECT_TRUE(check_finds_nothing(box));
    EXPECT_TRUE(nothing_left_to_recover(box));
}

} // namespace
} // namespace zumtest
