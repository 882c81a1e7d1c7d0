/*
 * Tests the log of package actions through zum_log_action, with the system root pointed at a
 * scratch directory. Successful calls are checked by reading the log file back: texts strips and
 * verifies the timestamps, so the tests compare plain action texts in order. Refused or failed
 * calls are checked the other way round, by the messages in the captured diagnostic log and by the
 * log file not having been created.
 */
#include "engine/actionlog.h"

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paths.h"
#include "support/log_capture.h"
#include "support/stamp.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;

// Uses local time and fixed-width fields from year down to second, so two stamps compare as
// strings in the order of their times, within one UTC offset.
std::string stamp_of(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The action log lives at its fixed path under a scratch system root.
class ActionLog : public testing::Test {
  protected:
    // Only the directory is made. The log file does not exist until a call creates it, which lets
    // tests take its absence as proof that nothing was written.
    void SetUp() override {
        zum_set_sysroot(sys_.path().c_str());
        fs::create_directories(sys_.file("var/lib/zum"));
    }
    std::string path() const { return sys_.file("var/lib/zum/install.log"); }

    // The lines, split into timestamp and action text; each timestamp must lie within the
    // time the test spent writing.
    std::vector<std::string> texts(std::time_t from, std::time_t to) const {
        std::vector<std::string> out;
        std::istringstream in(zumtest::read_file(path()));
        for (std::string line; std::getline(in, line);) {
            // A malformed line is reported and left out, so one bad line fails the test without
            // stopping the check of the others.
            if (!zumtest::starts_with_stamp(line) ||
                line.compare(zumtest::kStampLength, 2, ": ") != 0) {
                ADD_FAILURE() << "malformed line: " << line;
                continue;
            }
            std::string stamp = line.substr(0, zumtest::kStampLength);
            // The bounds are inclusive because stamps have whole seconds: a call made within the
            // second of from carries the same stamp.
            EXPECT_GE(stamp, stamp_of(from));
            EXPECT_LE(stamp, stamp_of(to));
            out.push_back(line.substr(zumtest::kStampLength + 2));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the guard goes last, after the log capture and
    // the scratch directory.
    zumtest::sysroot_guard guard_;
    zumtest::TmpDir sys_;
    zumtest::log_capture log_;
};

// Action 1 installs, 2 updates and 3 deletes. A null dependent stands for a request by the user;
// otherwise it names the package that the action was done for.
struct action_case {
    int action;
    const char *old_name;
    const char *new_name;
    const char *dependent;
    const char *text;
};

TEST_F(ActionLog, WritesOneLinePerActionInCallOrder) {
    const std::vector<action_case> cases = {
        {1, nullptr, "ncurses_x86_64_6.4", "vim",
         "installed ncurses_x86_64_6.4 as dependency of vim"},
        {1, nullptr, "vim_gtk_x86_64_9.0", nullptr,
         "installed vim_gtk_x86_64_9.0 as requested by user"},
        {2, "bash_x86_64_5.1", "bash_x86_64_5.2", nullptr,
         "updated bash_x86_64_5.1 to bash_x86_64_5.2 as requested by user"},
        {2, "libc_x86_64_2.36", "libc_x86_64_2.37", "bash",
         "updated libc_x86_64_2.36 to libc_x86_64_2.37 as dependency of bash"},
        {3, nullptr, "vim_gtk_x86_64_9.0", nullptr,
         "deleted vim_gtk_x86_64_9.0 as requested by user"},
        {3, nullptr, "ncurses_x86_64_6.4", "vim",
         "deleted ncurses_x86_64_6.4 as dependency of vim"},
        // The old name only matters to an update.
        {1, "ignored_x86_64_1", "zsh_x86_64_5.9", nullptr,
         "installed zsh_x86_64_5.9 as requested by user"},
    };
    // The clock is read right before and right after the calls, giving texts the window that each
    // stamp must fall in.
    std::time_t from = std::time(nullptr);
    for (const auto &c : cases) zum_log_action(c.action, c.old_name, c.new_name, c.dependent);
    std::time_t to = std::time(nullptr);

    std::vector<std::string> want;
    for (const auto &c : cases) want.push_back(c.text);
    EXPECT_EQ(texts(from, to), want);
    // A successful action leaves no message in the diagnostic log.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ActionLog, AppendsToWhatIsThere) {
    std::string before = "2020-01-01 00:00:00: installed a_x86_64_1 as requested by user\n";
    sys_.write("var/lib/zum/install.log", before);
    zum_log_action(3, nullptr, "a_x86_64_1", nullptr);
    std::string all = zumtest::read_file(path());
    // Must stop the test on failure: if the file had been truncated, the substr below could start
    // past its end and throw.
    ASSERT_EQ(all.compare(0, before.size(), before), 0);
    std::string added = all.substr(before.size());
    EXPECT_TRUE(zumtest::starts_with_stamp(added));
    // Comparing the whole remainder also shows that exactly one line was added and that it ends
    // with a newline.
    EXPECT_EQ(added.substr(zumtest::kStampLength), ": deleted a_x86_64_1 as requested by user\n");
}

// With 3000 characters in the name, a line cut at some smaller fixed size would fail the
// comparison.
TEST_F(ActionLog, LongNamesAreWrittenWhole) {
    std::string name(3000, 'n');
    std::time_t from = std::time(nullptr);
    zum_log_action(1, nullptr, name.c_str(), "dep");
    std::time_t to = std::time(nullptr);
    EXPECT_EQ(texts(from, to),
              std::vector<std::string>{"installed " + name + " as dependency of dep"});
}

// message is the one error line expected; label only names the case in failure output.
struct refusal {
    const char *label;
    int action;
    const char *old_name;
    const char *new_name;
    const char *message;
};

TEST_F(ActionLog, RefusesIncompleteCallsWithoutWriting) {
    // The second case fixes the order of the checks: with both the new name absent and the action
    // invalid, the name is what gets reported.
    const std::vector<refusal> cases = {
        {"no new name", 1, nullptr, nullptr, "zum_log_action: No zuk_puname_new specified"},
        {"no new name for an invalid action", 4, nullptr, nullptr,
         "zum_log_action: No zuk_puname_new specified"},
        {"update without the old name", 2, nullptr, "b_x86_64_2",
         "zum_log_action: No zuk_puname_old specified"},
        {"action 4", 4, nullptr, "b_x86_64_2", "zum_log_action: invalid action specified"},
        {"action 0", 0, "a", "b_x86_64_2", "zum_log_action: invalid action specified"},
        {"negative action", -1, nullptr, "b_x86_64_2", "zum_log_action: invalid action specified"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A capture for each case keeps the messages of earlier cases out of the comparison.
        zumtest::log_capture log;
        zum_log_action(c.action, c.old_name, c.new_name, "dep");
        EXPECT_EQ(log.lines(), (std::vector<zumtest::log_line>{{"ERROR", c.message}}));
        // The arguments are refused before the file is opened, so not even an empty log appears.
        EXPECT_FALSE(fs::exists(path()));
    }
}

TEST_F(ActionLog, UnwritableLogOnlyTellsTheDiagnosticLog) {
    // Takes away the directory that SetUp made. The call must not create it again, and the failed
    // open is reported with the full path under the scratch root.
    fs::remove_all(sys_.file("var"));
    zum_log_action(1, nullptr, "a_x86_64_1", nullptr);
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(log_.lines(), (std::vector<zumtest::log_line>{
                                {"ERROR", "zum_log_action: failed to open " + path() +
                                              " for writing: No such file or directory"}}));
}

TEST(ActionLogPath, WithoutASystemRootItIsTheFixedPath) {
    zumtest::sysroot_guard guard;
    // A null root means that paths are used as they are, without a prefix.
    zum_set_sysroot(nullptr);
    zumtest::log_capture log;
    // Whether or not this machine has the directory, the message names the fixed path.
    if (fs::exists("/var/lib/zum")) GTEST_SKIP() << "the machine has a real inventory";
    // Reached only when the directory is absent, so the open fails and no entry goes into a real
    // log of the machine.
    zum_log_action(1, nullptr, "a_x86_64_1", nullptr);
    EXPECT_EQ(log.lines(), (std::vector<zumtest::log_line>{
                               {"ERROR", "zum_log_action: failed to open /var/lib/zum/install.log "
                                         "for writing: No such file or directory"}}));
}

} // namespace
