// pzum and the package scripts it runs: a time limit, a daemon a script leaves behind, a
// stop signal while a script runs, and recovery while a script of a killed run goes on.
#include <signal.h>

#include <string>

#include "pzum/live_run.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Runs small packages with shell scripts through pzum in a sandbox, then checks what is left of
// the script, the install and the journal. The scripts write process ids to files in the box's
// temporary directory. The tests read these to ask whether a process still runs, and TearDown
// reads the same files to kill leftovers. A test builds its package first, then runs pzum to its
// end with box.run, or as a live_pzum where it must signal the process or watch its output.
class PzumScripts : public ::testing::Test {
  protected:
    void TearDown() override {
        // Whatever a test's script left running goes with the test.
        for (const std::string &f : {pid_file(), daemon_file()}) {
            const pid_t pid = static_cast<pid_t>(std::atol(read_file(f).c_str()));
            // Text without a number becomes 0 under atol, and kill with pid 0 would signal the
            // test's own process group, so only a positive pid gets that far.
            if (pid > 0 && running(pid)) ::kill(pid, SIGKILL);
        }
    }
    std::string pid_file() const { return box.tmp().file("script.pid"); }
    std::string daemon_file() const { return box.tmp().file("daemon.pid"); }
    // A package whose script of the given name runs text.
    void package(const std::string &name, const std::string &script, const std::string &text) {
        box.build({.name = name,
                   .data = {{"/usr/share/" + name + ".txt", name}},
                   .init = {{script, text, 0755}}});
        box.index();
    }
    // A pre-install script that says who it is, then sleeps far longer than any test.
    std::string sleeper() const { return "echo $$ > '" + pid_file() + "'\n/bin/sleep 1000\n"; }
    // True after a killed run, and false again once a rollback or a recovery has finished.
    bool journal_left() const { return fs::exists(box.inventory() + "/stagearea/.intent"); }
    pzum_box box;
};

TEST_F(PzumScripts, AScriptPastItsTimeLimitIsKilledAndItsInstallRolledBack) {
    // The script sleeps 1000 seconds against a limit of 1, so only the limit can end this run in
    // time.
    box.configure("script_timeout = 1");
    package("slow", "/00-add.sh", sleeper());
    const run_result r = box.run({"install", "slow"});
    EXPECT_NE(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out + r.err, "the script 00-add.sh of slow did not finish within 1 "
                                        "seconds (script_timeout)"))
        << show(r);
    EXPECT_FALSE(box.installed("slow"));
    EXPECT_FALSE(box.exists("/usr/share/slow.txt"));
    EXPECT_FALSE(journal_left());
    const pid_t script = static_cast<pid_t>(std::atol(read_file(pid_file()).c_str()));
    // Shows that the script did start; without a real pid the check below would prove nothing.
    ASSERT_GT(script, 0);
    EXPECT_FALSE(running(script));
}

TEST_F(PzumScripts, AnInvalidTimeLimitIsReportedAndTheDefaultUsed) {
    // A value that is no number costs a warning, not the install: the run goes on with 300
    // seconds.
    box.configure("script_timeout = soon");
    package("quick", "/99-add.sh", "echo done\n");
    const run_result r = box.run({"install", "quick"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.err, "Invalid value soon for script_timeout in zum config, using 300"))
        << show(r);
    EXPECT_TRUE(box.installed("quick"));
}

TEST_F(PzumScripts, ADaemonOfAScriptDoesNotKeepTheOutputOpenAndIsReported) {
    package("service", "/99-add.sh",
            "/bin/sleep 1000 &\necho $! > '" + daemon_file() + "'\necho service started\n");
    // The background sleep inherits the script's output without a redirection. Were that pzum's
    // own output, it would stay open for up to 1000 seconds after pzum had ended.
    live_pzum run(box, {"install", "service"});
    const int status = run.finish();
    EXPECT_EQ(status, 0) << run.output();
    // With pzum gone, nobody may hold its output any longer.
    EXPECT_TRUE(run.output_closed()) << run.output();
    EXPECT_TRUE(contains(run.output(), "service started\n")) << run.output();
    const pid_t daemon = static_cast<pid_t>(std::atol(read_file(daemon_file()).c_str()));
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(running(daemon)) << "the daemon is left running";
    EXPECT_TRUE(contains(run.output(), "the script 99-add.sh of service has ended, but processes "
                                       "it started are still running: "))
        << run.output();
    EXPECT_TRUE(contains(run.output(), std::to_string(daemon))) << run.output();
    EXPECT_TRUE(box.installed("service"));
}

TEST_F(PzumScripts, StopSignalsReachTheScriptAndTheInstallRollsBack) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // The box is shared by the three rounds. An old pid file would let await_pid_file return
        // the dead script of the round before; in the first round there is nothing to remove,
        // which is no error.
        fs::remove(pid_file());
        package("stopped", "/00-add.sh", sleeper());
        live_pzum run(box, {"install", "stopped"});
        const pid_t script = await_pid_file(pid_file());
        ASSERT_GT(script, 0) << "the script did not start";
        // The signal goes to pzum's process alone, not to a group, so the script's end must be
        // pzum's doing.
        ASSERT_EQ(::kill(run.pid(), sig), 0);
        const int status = run.finish();
        // SIGTERM is 15 and gives 143, SIGINT 130, SIGHUP 129.
        EXPECT_EQ(status, 128 + sig) << run.output();
        EXPECT_TRUE(contains(run.output(), "pzum: stopped on signal " + std::to_string(sig) +
                                               " while a package script ran"))
            << run.output();
        EXPECT_FALSE(running(script)) << "the script outlived pzum";
        EXPECT_FALSE(box.installed("stopped"));
        EXPECT_FALSE(box.exists("/usr/share/stopped.txt"));
        EXPECT_FALSE(journal_left()) << "the rollback was left to the next run";
    }
}

TEST_F(PzumScripts, RecoveryWaitsWhileAScriptOfAKilledRunStillRuns) {
    package("orphan", "/00-add.sh", sleeper());
    pid_t script = 0, group = 0;
    {
        live_pzum run(box, {"install", "orphan"});
        script = await_pid_file(pid_file());
        ASSERT_GT(script, 0) << "the script did not start";
        group = group_of(script);
        // The group is negated for kill further down, where 0 would mean the test's own group.
        ASSERT_GT(group, 0);
        // SIGKILL cannot be caught, so pzum has no chance to stop the script or roll back.
        ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
        run.finish();
    }
    ASSERT_TRUE(running(script));
    ASSERT_TRUE(journal_left());

    const run_result refused = box.run({"recover"});
    EXPECT_NE(refused.status, 0) << show(refused);
    EXPECT_TRUE(contains(refused.out + refused.err,
                         "the script 00-add.sh of orphan of the interrupted transaction is still "
                         "running (process group " +
                             std::to_string(group) + ": "))
        << show(refused);
    EXPECT_TRUE(journal_left());
    EXPECT_TRUE(running(script));

    ::kill(-group, SIGKILL);
    // The script is not the test's child and cannot be waited for, so it is polled: 600 rounds of
    // 100 ms, about a minute at most.
    for (int i = 0; i < 600 && running(script); ++i) ::usleep(100 * 1000);
    ASSERT_FALSE(running(script));
    // The same command that was refused now succeeds, because the script's end was all it waited
    // for.
    const run_result done = box.run({"recover"});
    EXPECT_EQ(done.status, 0) << show(done);
    EXPECT_FALSE(journal_left());
    EXPECT_FALSE(box.installed("orphan"));
    EXPECT_FALSE(box.exists("/usr/share/orphan.txt"));
}

} // namespace
} // namespace zumtest
