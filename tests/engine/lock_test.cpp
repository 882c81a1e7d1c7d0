#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "engine/lockfile.h"
#include "engine/zum.h"
#include "inventory_fixture.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zu::lockfile::status;
using zumtest::channel;
using zumtest::child_process;
using zumtest::owned_handle;

std::string lock_of(const zumtest::inventory &inv) {
    return inv.root() + "/lock";
}
std::string pid_line(pid_t pid) {
    return std::to_string(pid) + "\n";
}

// A forked child shares the parent's lock descriptor; it lets go of its copy first, so that
// only its own attempts count.
void drop_inherited(zum_handle *h) {
    if (h && h->lock_fd >= 0) ::close(h->lock_fd);
}

// Child body: its own handle tries the lock, standard error going to err. It reports 'h'
// (holds) or 'r' (refused) and keeps what it got until the parent sends a byte; returning
// closes the handle, which removes the lock file when held.
int lock_and_hold(const zumtest::inventory &inv, const std::string &err, channel &ch) {
    ch.be_child();
    if (!std::freopen(err.c_str(), "w", stderr)) return 90;
    owned_handle h = inv.open();
    if (!h) return 91;
    bool held = zum_lock(h.get()) == 0;
    std::fflush(stderr);
    ch.to_parent(held ? 'h' : 'r');
    ch.from_parent();
    return held ? 0 : 1;
}

TEST(ZumLock, WritesThePidAndUnlockRemovesTheFile) {
    zumtest::inventory inv;
    owned_handle h = inv.open();
    ASSERT_NE(h, nullptr);
    CaptureStderr();
    ASSERT_EQ(zum_lock(h.get()), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(h->locked, 1);
    EXPECT_GE(h->lock_fd, 0);
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(::getpid()));

    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(lock_of(inv).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);

    // A second lock on the same handle is the lock it already holds.
    int fd = h->lock_fd;
    EXPECT_EQ(zum_lock(h.get()), 0);
    EXPECT_EQ(h->lock_fd, fd);

    EXPECT_EQ(zum_unlock(h.get()), 0);
    EXPECT_EQ(h->locked, 0);
    EXPECT_EQ(h->lock_fd, -1);
    EXPECT_FALSE(fs::exists(lock_of(inv)));
}

TEST(ZumLock, ReplacesWhatAnEndedHolderLeft) {
    zumtest::inventory inv;
    inv.tmp().write("inv/lock", "4000000000\nleftover\n");
    owned_handle h = inv.open();
    ASSERT_EQ(zum_lock(h.get()), 0);
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(::getpid()));
}

TEST(ZumUnlock, UnlockedHandleTouchesNothing) {
    zumtest::inventory inv;
    inv.tmp().write("inv/lock", "someone else\n");
    owned_handle h = inv.open();
    EXPECT_EQ(zum_unlock(h.get()), 0);
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), "someone else\n");
    EXPECT_EQ(zum_unlock(nullptr), 0);
    EXPECT_EQ(zum_lock(nullptr), -1);
}

TEST(ZumClose, RemovesTheLockFileOfALockedHandle) {
    zumtest::inventory inv;
    owned_handle h = inv.open();
    ASSERT_EQ(zum_lock(h.get()), 0);
    ASSERT_TRUE(fs::exists(lock_of(inv)));
    EXPECT_EQ(zum_close(h.release()), 0);
    EXPECT_FALSE(fs::exists(lock_of(inv)));

    // Closing an unlocked handle leaves another's lock file alone.
    inv.tmp().write("inv/lock", "1\n");
    EXPECT_EQ(zum_close(inv.open().release()), 0);
    EXPECT_TRUE(fs::exists(lock_of(inv)));
}

TEST(ZumLock, LockFileThatCannotBeOpened) {
    zumtest::TmpDir tmp;
    std::string conf = tmp.write("zum.conf", "arch_name=x86_64\n");
    std::string root = tmp.file("missing/inv");
    owned_handle h(zum_open(root.c_str(), conf.c_str()));
    ASSERT_NE(h, nullptr);
    CaptureStderr();
    EXPECT_EQ(zum_lock(h.get()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Could not open lock file " + root + "/lock\n");
    EXPECT_EQ(h->locked, 0);
    EXPECT_EQ(h->lock_fd, -1);
}

TEST(ZumLock, PidThatCannotBeWritten) {
    zumtest::inventory inv;
    owned_handle h = inv.open();
    // Files may not grow: the pid's write fails as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    // Standard error goes to a pipe, which the limit does not stop.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(stderr);
    const int saved_err = ::dup(2);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[1]);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const int rc = zum_lock(h.get());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    std::fflush(stderr);
    ::dup2(saved_err, 2);
    ::close(saved_err);
    std::string err(4096, '\0');
    const ssize_t n = ::read(pipe_fds[0], err.data(), err.size());
    ::close(pipe_fds[0]);
    err.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "Could not write lock file " + lock_of(inv) + ": File too large\n");
    EXPECT_EQ(h->locked, 0);
    EXPECT_EQ(h->lock_fd, -1);
}

// A link, or a second name, planted as the lock file never gets the pid written through it:
// the lock is refused and the file behind it stays as it was.
TEST(ZumLock, PlantedLinkOrSecondNameIsRefusedAndItsTargetUntouched) {
    for (const bool hard : {false, true}) {
        zumtest::inventory inv;
        const std::string victim = inv.tmp().write("victim", "precious content\n");
        if (hard)
            fs::create_hard_link(victim, lock_of(inv));
        else
            fs::create_symlink(victim, lock_of(inv));
        owned_handle h = inv.open();
        CaptureStderr();
        EXPECT_EQ(zum_lock(h.get()), -1) << (hard ? "hard link" : "symbolic link");
        EXPECT_EQ(GetCapturedStderr(), "Could not open lock file " + lock_of(inv) + "\n");
        EXPECT_EQ(zumtest::read_file(victim), "precious content\n");
        EXPECT_EQ(h->locked, 0);
    }
}

// A directory above the lock file below the system root that is a link is not followed.
TEST(ZumLock, InventoryReachedThroughALinkIsRefused) {
    zumtest::inventory inv;
    const std::string elsewhere = inv.tmp().file("elsewhere");
    fs::create_directories(elsewhere);
    const std::string via = inv.tmp().file("via");
    fs::create_directory_symlink(elsewhere, via);
    owned_handle h(zum_open(via.c_str(), inv.conf().c_str()));
    ASSERT_NE(h, nullptr);
    CaptureStderr();
    EXPECT_EQ(zum_lock(h.get()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Could not open lock file " + via + "/lock\n");
    EXPECT_FALSE(fs::exists(elsewhere + "/lock"));
}

// The whole root names the lock, however long: two roots that share their first 245
// characters lock each on its own, and the lock is where the root is.
TEST(ZumLock, LongRootsLockInTheirOwnDirectory) {
    zumtest::TmpDir tmp;
    std::string conf = tmp.write("zum.conf", "arch_name=x86_64\n");
    const std::string stem = tmp.file(std::string(250, 'r'));
    std::vector<std::string> roots;
    for (const char *leaf : {"/one/inventory", "/two/inventory"}) {
        std::string root = stem;
        // Longer than a name may be.
        for (int i = 0; i < 2; ++i) root += "/" + std::string(250, static_cast<char>('a' + i));
        root += leaf;
        fs::create_directories(root);
        roots.push_back(root);
    }
    ASSERT_EQ(roots[0].substr(0, 245), roots[1].substr(0, 245));
    owned_handle a(zum_open(roots[0].c_str(), conf.c_str()));
    owned_handle b(zum_open(roots[1].c_str(), conf.c_str()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(zum_lock(a.get()), 0);
    ASSERT_EQ(zum_lock(b.get()), 0);
    for (const std::string &root : roots) {
        EXPECT_EQ(zumtest::read_file(root + "/lock"), pid_line(::getpid())) << root.size();
    }
    EXPECT_EQ(zum_unlock(a.get()), 0);
    EXPECT_EQ(zum_unlock(b.get()), 0);
    for (const std::string &root : roots) EXPECT_FALSE(fs::exists(root + "/lock"));
    EXPECT_FALSE(fs::exists(roots[0].substr(0, 245) + "/lock"));
}

TEST(ZumLock, AnotherProcessIsRefusedWhileHeld) {
    zumtest::inventory inv;
    std::string err = inv.tmp().file("child.err");
    owned_handle h = inv.open();
    ASSERT_EQ(zum_lock(h.get()), 0);

    {
        channel ch;
        child_process c([&] {
            drop_inherited(h.get());
            return lock_and_hold(inv, err, ch);
        });
        ch.be_parent();
        EXPECT_EQ(ch.from_child(), 'r');
        ch.to_child('q');
        EXPECT_EQ(c.wait(), 1);
        EXPECT_EQ(zumtest::read_file(err), "Could not lock lock file " + lock_of(inv) + "\n");
    }
    // The refused attempt changed nothing.
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(::getpid()));

    // Once the holder gives it up, the other process gets it.
    ASSERT_EQ(zum_unlock(h.get()), 0);
    channel ch;
    child_process c([&] { return lock_and_hold(inv, err, ch); });
    ch.be_parent();
    EXPECT_EQ(ch.from_child(), 'h');
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(c.pid()));
    ch.to_child('q');
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(zumtest::read_file(err), "");
}

TEST(ZumLock, RefusedWhileAnotherProcessHolds) {
    zumtest::inventory inv;
    std::string err = inv.tmp().file("child.err");
    owned_handle h = inv.open();
    channel ch;
    child_process c([&] { return lock_and_hold(inv, err, ch); });
    ch.be_parent();
    ASSERT_EQ(ch.from_child(), 'h');

    CaptureStderr();
    EXPECT_EQ(zum_lock(h.get()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Could not lock lock file " + lock_of(inv) + "\n");
    EXPECT_EQ(h->locked, 0);

    ch.to_child('q');
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(zum_lock(h.get()), 0);
}

TEST(ZumLock, EndedHolderReleasesItsLock) {
    zumtest::inventory inv;
    child_process c([&] {
        owned_handle h = inv.open();
        // Ends holding the lock, without unlocking or closing.
        int rc = h && zum_lock(h.get()) == 0 ? 0 : 1;
        h.release();
        return rc;
    });
    ASSERT_EQ(c.wait(), 0);
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(c.pid()));

    owned_handle h = inv.open();
    EXPECT_EQ(zum_lock(h.get()), 0);
    EXPECT_EQ(zumtest::read_file(lock_of(inv)), pid_line(::getpid()));
}

TEST(ZumLock, SecondHandleInTheSameProcessIsRefused) {
    zumtest::inventory inv;
    std::string err = inv.tmp().file("child.err");
    owned_handle first = inv.open();
    owned_handle second = inv.open();
    ASSERT_EQ(zum_lock(first.get()), 0);
    CaptureStderr();
    EXPECT_EQ(zum_lock(second.get()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Could not lock lock file " + lock_of(inv) + "\n");

    // Closing the refused handle neither removes the file nor loosens the first one's lock.
    second.reset();
    EXPECT_TRUE(fs::exists(lock_of(inv)));
    channel ch;
    child_process c([&] {
        drop_inherited(first.get());
        return lock_and_hold(inv, err, ch);
    });
    ch.be_parent();
    EXPECT_EQ(ch.from_child(), 'r');
    ch.to_child('q');
    EXPECT_EQ(c.wait(), 1);
}

// The window that removing the lock file opens: a process has opened the file and not yet
// locked it when the holder removes it. Its lock on the removed file must not count, and
// at no point may two processes hold the inventory lock.
struct interleaving {
    const char *label;
    bool removed_before_resume; // the holder unlocks while the opener is paused
    bool newcomer_first;        // a third process tries before the opener resumes
    status opener;              // what the paused opener ends with
    int opener_attempts;        // files it opened
    bool newcomer_holds;
};

const std::vector<interleaving> kInterleavings = {
    {"the opener resumes while the lock is held", false, false, status::busy, 1, false},
    {"the opener resumes after the removal", true, false, status::held, 2, false},
    {"a newcomer locks the new file before the opener resumes", true, true, status::busy, 2, true},
};

TEST(LockFile, RemovalNeverLetsTwoProcessesHoldTheLock) {
    for (const auto &t : kInterleavings) {
        SCOPED_TRACE(t.label);
        zumtest::inventory inv;
        const std::string path = lock_of(inv);
        const std::string err = inv.tmp().file("newcomer.err");
        owned_handle holder = inv.open();
        ASSERT_EQ(zum_lock(holder.get()), 0);

        // The opener: the lock protocol itself, paused after its first open.
        channel op;
        child_process opener([&] {
            drop_inherited(holder.get());
            op.be_child();
            int attempts = 0;
            int fd = -1;
            status st = zu::lockfile::acquire(path, fd, [&] {
                if (attempts++ == 0) {
                    op.to_parent('o');
                    op.from_parent();
                }
            });
            op.to_parent(static_cast<int>(st));
            op.to_parent(attempts);
            op.from_parent();
            return 0;
        });
        op.be_parent();
        ASSERT_EQ(op.from_child(), 'o');
        if (t.removed_before_resume) {
            ASSERT_EQ(zum_unlock(holder.get()), 0);
            ASSERT_FALSE(fs::exists(path));
        }

        channel nc;
        std::unique_ptr<child_process> newcomer;
        char newcomer_says = '\0';
        auto run_newcomer = [&] {
            newcomer = std::make_unique<child_process>([&] {
                drop_inherited(holder.get());
                return lock_and_hold(inv, err, nc);
            });
            nc.be_parent();
            newcomer_says = nc.from_child();
        };

        if (t.newcomer_first) run_newcomer();
        op.to_child('g');
        int opener_status = op.int_from_child();
        int attempts = op.int_from_child();
        if (!t.newcomer_first) run_newcomer();

        EXPECT_EQ(opener_status, static_cast<int>(t.opener));
        EXPECT_EQ(attempts, t.opener_attempts);
        EXPECT_EQ(newcomer_says, t.newcomer_holds ? 'h' : 'r');
        bool opener_holds = opener_status == static_cast<int>(status::held);
        bool holder_holds = holder->locked == 1;
        EXPECT_LE(int(opener_holds) + int(t.newcomer_holds) + int(holder_holds), 1);
        if (!t.newcomer_holds) {
            EXPECT_EQ(zumtest::read_file(err), "Could not lock lock file " + path + "\n");
        }

        // Whoever holds it, this process is refused as well, unless it is the holder.
        if (!holder_holds) {
            owned_handle late = inv.open();
            CaptureStderr();
            EXPECT_EQ(zum_lock(late.get()), -1);
            EXPECT_EQ(GetCapturedStderr(), "Could not lock lock file " + path + "\n");
        }

        op.to_child('q');
        nc.to_child('q');
        EXPECT_EQ(opener.wait(), 0);
        EXPECT_EQ(newcomer->wait(), t.newcomer_holds ? 0 : 1);
    }
}

// The holder removes the file before it lets the lock go: an opener of the old file that
// tries while the holder is between the two steps is refused, and afterwards the one new
// file has one holder.
TEST(LockFile, HolderRemovesTheFileBeforeDroppingTheLock) {
    zumtest::inventory inv;
    const std::string path = lock_of(inv);
    const std::string err = inv.tmp().file("newcomer.err");

    channel hc;
    child_process holder([&] {
        hc.be_child();
        int fd = -1;
        if (zu::lockfile::acquire(path, fd) != status::held) return 1;
        hc.to_parent('h');
        hc.from_parent();
        int rc = zu::lockfile::release(path, fd, [&] {
            hc.to_parent('p');
            hc.from_parent();
        });
        hc.to_parent('d');
        hc.from_parent();
        return rc == 0 ? 0 : 2;
    });
    hc.be_parent();
    ASSERT_EQ(hc.from_child(), 'h');

    channel op;
    child_process opener([&] {
        op.be_child();
        int attempts = 0;
        int fd = -1;
        status st = zu::lockfile::acquire(path, fd, [&] {
            if (attempts++ == 0) {
                op.to_parent('o');
                op.from_parent();
            }
        });
        op.to_parent(static_cast<int>(st));
        op.to_parent(attempts);
        op.from_parent();
        return 0;
    });
    op.be_parent();
    ASSERT_EQ(op.from_child(), 'o');

    hc.to_child('r');
    ASSERT_EQ(hc.from_child(), 'p');
    EXPECT_FALSE(fs::exists(path));
    op.to_child('g');
    EXPECT_EQ(op.int_from_child(), static_cast<int>(status::busy));
    EXPECT_EQ(op.int_from_child(), 1);
    hc.to_child('g');
    ASSERT_EQ(hc.from_child(), 'd');

    channel nc;
    child_process newcomer([&] { return lock_and_hold(inv, err, nc); });
    nc.be_parent();
    EXPECT_EQ(nc.from_child(), 'h');

    for (channel *c : {&hc, &op, &nc}) c->to_child('q');
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(opener.wait(), 0);
    EXPECT_EQ(newcomer.wait(), 0);
}

} // namespace
