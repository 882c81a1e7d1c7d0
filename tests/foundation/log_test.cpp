/*
 * Exercises the C logging interface against real files and captured standard error. log_init makes
 * a handle holding three masks, a path and a message buffer; log_write sends a line to the outputs
 * whose mask shares a bit with the level; log_file_new and log_level_new change a live handle.
 * zlog formats into the global handle llog, which tests that set it must free so that it is null
 * again for the next. Helpers read the log back and strip the timestamps, which vary from run to
 * run.
 */
#include "foundation/log.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <regex.h>

#include "support/guards.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::cwd_guard;

// Lets unique_ptr give the handle back through log_free, so a test that stops at a failed ASSERT
// still releases it.
struct log_freer {
    void operator()(log_handle *h) const { log_free(h); }
};
using owned_log = std::unique_ptr<log_handle, log_freer>;

// Masks that let only debug lines through, so tests rarely reach the system log and keep
// the test output quiet.
constexpr int kSyslogDebugOnly = 16;
// The two numbers differ because the masks are read differently: a syslog argument of 16 is stored
// as 8, the debug bit, while a syslog argument of 8 is stored as the default 7. Standard error
// takes 8 as it is.
constexpr int kStderrDebugOnly = 8;

// getline adds no empty entry after a final line feed, so the number of entries equals the number
// of lines written, and an empty file gives none.
std::vector<std::string> file_lines(const std::string &path) {
    std::istringstream in(zumtest::read_file(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// POSIX regex rather than std::regex, whose headers trip GCC's uninitialized-use warning
// under the sanitizers.
class stamp_pattern {
  public:
    stamp_pattern() {
        // The year is four characters wide and may be padded with blanks on the left. The group at
        // the end catches the text after the stamp.
        ok_ = regcomp(&re_, "^[ 0-9]{3}[0-9]-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)$",
                      REG_EXTENDED) == 0;
    }
    ~stamp_pattern() {
        // regfree may be called only on a pattern that regcomp accepted.
        if (ok_) regfree(&re_);
    }
    // regex_t owns memory behind pointers, so a copy would lead to the same memory being freed
    // twice.
    stamp_pattern(const stamp_pattern &) = delete;
    stamp_pattern &operator=(const stamp_pattern &) = delete;

    // The text after the timestamp, or a marked copy of the line when it has none.
    std::string rest(const std::string &line) const {
        // Entry 0 is the whole match and entry 1 the group. Ten characters of date, a blank, eight
        // of time and a blank put the group at offset 20.
        regmatch_t m[2];
        if (!ok_ || regexec(&re_, line.c_str(), 2, m, 0) != 0) return "NO STAMP: " + line;
        return line.substr(static_cast<size_t>(m[1].rm_so));
    }

  private:
    regex_t re_{};
    bool ok_ = false;
};

// File lines without their leading timestamp.
std::vector<std::string> unstamped(const std::string &path) {
    // Static, so the pattern is compiled once and not for each call.
    static const stamp_pattern stamp;
    std::vector<std::string> out;
    for (const auto &line : file_lines(path)) out.push_back(stamp.rest(line));
    return out;
}

using lines = std::vector<std::string>;

TEST(LogInit, RelativeNameResolvesAgainstWorkingDirectory) {
    zumtest::TmpDir dir;
    owned_log h;
    CaptureStderr();
    {
        // The name is relative to this directory only while the block lasts; the writes come after
        // it.
        cwd_guard in(dir.path());
        h.reset(log_init("gzum.log", 3, 3, 3, "gzum"));
    }
    ASSERT_TRUE(h);
    // The expected path is made canonical because the scratch directory's own path may run through
    // a symbolic link, while the working directory is reported resolved.
    std::string expected = (fs::canonical(dir.path()) / "gzum.log").string();
    EXPECT_EQ(std::string(h->path), expected);
    EXPECT_EQ(h->file_on, 1);
    EXPECT_EQ(h->ready, 1);

    // Written from another directory: the stored path still names the same file.
    log_write(h.get(), LOG_LVL_ERROR, "broken");
    log_write(h.get(), LOG_LVL_WARNING, "careful");
    log_write(h.get(), LOG_LVL_INFO, "fyi");
    // Mask 3 is 1 for errors plus 2 for warnings. The info line has level 4 and so appears neither
    // here nor in the file.
    EXPECT_EQ(GetCapturedStderr(), "broken\ncareful\n");
    EXPECT_EQ(unstamped(expected),
              (lines{"[INIT] Setting log level 3", "[INIT] Setting syslog level 3",
                     "[ERROR] broken", "[WARNING] careful"}));
    EXPECT_FALSE(fs::exists(fs::current_path() / "gzum.log"));
}

// The first three numbers are the arguments, the next three the masks the handle should store, and
// the strings are the two lines log_init writes to the file about its file and syslog masks.
struct mask_case {
    int file, syslog, err;
    int want_file, want_syslog, want_err;
    const char *file_line, *syslog_line;
};

// GoogleTest finds this by argument type and uses it to show the parameter in failure messages
// instead of raw bytes.
void PrintTo(const mask_case &c, std::ostream *os) {
    *os << "file " << c.file << ", syslog " << c.syslog << ", stderr " << c.err;
}

class LogMasks : public testing::TestWithParam<mask_case> {};

TEST_P(LogMasks, InitAppliesMaskRulesAndAnnouncesThem) {
    const auto &c = GetParam();
    zumtest::TmpDir dir;
    std::string path = dir.file("m.log");
    owned_log h(log_init(path.c_str(), c.file, c.syslog, c.err, nullptr));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->file_mask, c.want_file);
    EXPECT_EQ(h->syslog_mask, c.want_syslog);
    EXPECT_EQ(h->stderr_mask, c.want_err);
    EXPECT_EQ(unstamped(path), (lines{c.file_line, c.syslog_line}));
}

TEST_P(LogMasks, LevelNewAppliesSameRulesSilently) {
    const auto &c = GetParam();
    zumtest::TmpDir dir;
    std::string path = dir.file("m.log");
    // Starts from 1, 1, 1, so rows that expect other masks show that log_level_new really changed
    // them.
    owned_log h(log_init(path.c_str(), 1, 1, 1, nullptr));
    ASSERT_TRUE(h);
    std::string before = zumtest::read_file(path);
    EXPECT_EQ(log_level_new(h.get(), c.file, c.syslog, c.err), 0);
    EXPECT_EQ(h->file_mask, c.want_file);
    EXPECT_EQ(h->syslog_mask, c.want_syslog);
    EXPECT_EQ(h->stderr_mask, c.want_err);
    EXPECT_EQ(h->file_on, 1);
    EXPECT_EQ(zumtest::read_file(path), before);
}

// File and stderr masks keep the low four bits, and 0 becomes the default 7: 19 gives 3, 31 gives
// 15, and 16 gives 0 and so 7. For syslog the rows show bit 8 dropped, so 15 gives 7 and 9 gives
// 1, while 8 leaves 0 and falls to the default 7. A syslog argument of 16 gives 8. The word
// "default" in a line marks a fallback.
INSTANTIATE_TEST_SUITE_P(
    Table, LogMasks,
    testing::Values(mask_case{0, 1, 1, 7, 1, 1, "[INIT] Setting default log level 7",
                              "[INIT] Setting syslog level 1"},
                    mask_case{16, 2, 0, 7, 2, 7, "[INIT] Setting default log level 7",
                              "[INIT] Setting syslog level 2"},
                    mask_case{3, 15, 16, 3, 7, 7, "[INIT] Setting log level 3",
                              "[INIT] Setting syslog level 7"},
                    mask_case{1, 8, 8, 1, 7, 8, "[INIT] Setting log level 1",
                              "[INIT] Setting default syslog level 7"},
                    mask_case{5, 9, 5, 5, 1, 5, "[INIT] Setting log level 5",
                              "[INIT] Setting syslog level 1"},
                    mask_case{15, 16, 15, 15, 8, 15, "[INIT] Setting log level 15",
                              "[INIT] Setting syslog level 8"},
                    // Only the low four bits count.
                    mask_case{19, 0, 31, 3, 7, 15, "[INIT] Setting log level 3",
                              "[INIT] Setting default syslog level 7"}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores and must be unique, so the name
        // is built from the three arguments, as in File19Syslog0Stderr31.
        const mask_case &c = info.param;
        return "File" + std::to_string(c.file) + "Syslog" + std::to_string(c.syslog) + "Stderr" +
               std::to_string(c.err);
    });

TEST(LogWrite, LevelNamesComeFromTableIndexedByValue) {
    zumtest::TmpDir dir;
    std::string path = dir.file("n.log");
    owned_log h(log_init(path.c_str(), 15, kSyslogDebugOnly, 1, nullptr));
    ASSERT_TRUE(h);
    const std::vector<std::string> table{"ALL", "ERROR", "WARNING", "",     "INFO",
                                         "",    "",      "",        "DEBUG"};
    // Single-bit levels 1, 2, 4 and 8 index their own names; the slots between them hold empty
    // strings so that a combined level prints empty brackets.
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(h->level_names[i], table[i]) << i;

    CaptureStderr();
    log_write(h.get(), LOG_LVL_DEBUG, "d");
    log_write(h.get(), LOG_LVL_INFO, "i");
    log_write(h.get(), LOG_LVL_WARNING, "w");
    log_write(h.get(), LOG_LVL_ERROR, "e");
    // Several bits, and values past the table, get no name.
    log_write(h.get(), 3, "two bits");
    log_write(h.get(), 9, "just past the table");
    log_write(h.get(), 24, "past the table");
    log_write(h.get(), -1, "negative");
    EXPECT_EQ(GetCapturedStderr(), "e\ntwo bits\njust past the table\nnegative\n");
    lines got = unstamped(path);
    // Drops the two [INIT] lines that log_init wrote.
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, (lines{"[DEBUG] d", "[INFO] i", "[WARNING] w", "[ERROR] e", "[] two bits",
                          "[] just past the table", "[] past the table", "[] negative"}));
}

TEST(LogWrite, LongMessageIsCutInFileButWholeOnStderr) {
    zumtest::TmpDir dir;
    std::string path = dir.file("long.log");
    owned_log h(log_init(path.c_str(), 1, kSyslogDebugOnly, 1, nullptr));
    ASSERT_TRUE(h);
    std::string msg(3000, 'a');
    // Marks both sides of the cut: index 1899 is the last character the file keeps and index 1900
    // the first it loses.
    msg[1899] = 'Z';
    msg[1900] = 'Y';

    CaptureStderr();
    EXPECT_EQ(log_write(h.get(), LOG_LVL_ERROR, msg.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), msg + "\n");
    lines got = unstamped(path);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "[ERROR] " + msg.substr(0, 1900));
}

TEST(LogWrite, MessageBufferIsUsedForNullAndNeverOverread) {
    zumtest::TmpDir dir;
    std::string path = dir.file("buf.log");
    owned_log h(log_init(path.c_str(), 1, kSyslogDebugOnly, 1, nullptr));
    ASSERT_TRUE(h);

    std::snprintf(h->msg, LOG_MSG_SIZE, "from the buffer %d", 42);
    CaptureStderr();
    // A null message means the text already in the handle's own buffer.
    log_write(h.get(), LOG_LVL_ERROR, nullptr);
    // A buffer filled to the brim without a terminator.
    std::memset(h->msg, 'c', LOG_MSG_SIZE);
    log_write(h.get(), LOG_LVL_ERROR, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "from the buffer 42\n" + std::string(LOG_MSG_SIZE, 'c') + "\n");
    lines got = unstamped(path);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2], "[ERROR] from the buffer 42");
    EXPECT_EQ(got[3], "[ERROR] " + std::string(LOG_LINE_MAX, 'c'));
}

TEST(LogWrite, DeletedFileIsCreatedAgain) {
    zumtest::TmpDir dir;
    std::string path = dir.file("gone.log");
    owned_log h(log_init(path.c_str(), 1, kSyslogDebugOnly, kStderrDebugOnly, nullptr));
    ASSERT_TRUE(h);
    ASSERT_TRUE(fs::remove(path));
    log_write(h.get(), LOG_LVL_ERROR, "again");
    // The two [INIT] lines went with the removed file. A descriptor kept open on that file would
    // have taken the new line out of sight.
    EXPECT_EQ(unstamped(path), (lines{"[ERROR] again"}));
}

TEST(LogWrite, NotReadyKeepsLinesOutOfFile) {
    zumtest::TmpDir dir;
    std::string path = dir.file("early.log");
    owned_log h(log_init(path.c_str(), 1, kSyslogDebugOnly, kStderrDebugOnly, nullptr));
    ASSERT_TRUE(h);
    std::string before = zumtest::read_file(path);
    // Clears the field by hand; log_init itself sets it to 1. The file mask still lets errors
    // through, so it is this field that keeps the line out.
    h->ready = 0;
    EXPECT_EQ(log_write(h.get(), LOG_LVL_ERROR, "to syslog instead"), 0);
    EXPECT_EQ(zumtest::read_file(path), before);
}

// Calls with a result answer a null handle with -1, distinct from the 0 and 1 that log_file_new
// gives for a real one. log_free accepts null and does nothing visible.
TEST(LogWrite, NullHandleResults) {
    EXPECT_EQ(log_write(nullptr, LOG_LVL_ERROR, "x"), -1);
    EXPECT_EQ(log_file_new(nullptr, "x"), -1);
    EXPECT_EQ(log_level_new(nullptr, 1, 1, 1), -1);
    log_free(nullptr);
}

// One bad file name with the text expected on standard error from log_init and from log_file_new,
// which differ when no name is given.
struct disabled_case {
    const char *label;
    std::string name; // "<null>" stands for no name; "@" is replaced by the scratch dir
    std::string init_err, file_new_err;
};

std::string expand(const std::string &name, const zumtest::TmpDir &dir) {
    std::string out = name;
    // Replaces the first '@' only, which is enough for the table. A text without one comes back
    // unchanged, as the long names do.
    if (auto at = out.find('@'); at != std::string::npos) out.replace(at, 1, dir.path().string());
    return out;
}

void PrintTo(const disabled_case &c, std::ostream *os) {
    *os << c.label;
}

// LOG_PATH_SIZE characters leave no room for the terminator in a buffer of that size, while one
// fewer just fits.
const std::string kLongName(LOG_PATH_SIZE, 'x');
const std::string kLongestName(LOG_PATH_SIZE - 1, 'x');

class LogDisabled : public testing::TestWithParam<disabled_case> {};

TEST_P(LogDisabled, InitDisablesFileButOtherOutputsRemain) {
    const auto &c = GetParam();
    zumtest::TmpDir dir;
    std::string name = expand(c.name, dir);
    // Capture begins before log_init because the complaint is printed there. It ends before the
    // ASSERT, so an early return cannot leave it running; log_write tolerates a null handle in
    // between.
    CaptureStderr();
    owned_log h(
        log_init(c.name == "<null>" ? nullptr : name.c_str(), 1, kSyslogDebugOnly, 1, nullptr));
    log_write(h.get(), LOG_LVL_ERROR, "still here");
    // The open failure message ends without a line feed, so in those cases "still here" follows on
    // the same line.
    EXPECT_EQ(GetCapturedStderr(), expand(c.init_err, dir) + "still here\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->file_on, 0);
    EXPECT_EQ(h->ready, 1);
    // Nothing may be created, neither the file nor the missing directories above it.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_P(LogDisabled, FileNewReportsAndDisables) {
    const auto &c = GetParam();
    zumtest::TmpDir dir;
    std::string good = dir.file("good.log");
    owned_log h(log_init(good.c_str(), 3, kSyslogDebugOnly, kStderrDebugOnly, nullptr));
    ASSERT_TRUE(h);
    std::string name = expand(c.name, dir);
    CaptureStderr();
    // 0 means the handle was valid but no file is in use now; 1 would mean the new file was taken.
    EXPECT_EQ(log_file_new(h.get(), c.name == "<null>" ? nullptr : name.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), expand(c.file_new_err, dir));
    EXPECT_EQ(h->file_on, 0);
    EXPECT_EQ(h->file_mask, 3);
    std::string before = zumtest::read_file(good);
    log_write(h.get(), LOG_LVL_ERROR, "nowhere");
    // The earlier file is given up as well: after a failed change, lines do not fall back to it.
    EXPECT_EQ(zumtest::read_file(good), before);
}

// A missing or empty name is silent in log_init, where running without a file is a valid choice,
// but log_file_new reports it.
INSTANTIATE_TEST_SUITE_P(
    Table, LogDisabled,
    testing::Values(
        disabled_case{"NoName", "<null>", "", "No log file specified\n.Logging disabled.\n"},
        disabled_case{"EmptyName", "", "", "No log file specified\n.Logging disabled.\n"},
        disabled_case{"TooLong", kLongName, "log file specified too long\n. Logging disabled.\n",
                      "log file specified too long\n. Logging disabled.\n"},
        // One below the limit passes the length check and fails at the open.
        disabled_case{"LongestAllowed", kLongestName,
                      "Unable to open file: " + kLongestName + "\n. Logging disabled.",
                      "Unable to open file: " + kLongestName + "\n. Logging disabled."},
        disabled_case{"MissingDirectory", "@/no/such/dir.log",
                      "Unable to open file: @/no/such/dir.log\n. Logging disabled.",
                      "Unable to open file: @/no/such/dir.log\n. Logging disabled."}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(LogFileNew, RetargetsKeepingMasksAndNameUnresolved) {
    zumtest::TmpDir dir;
    // The file mask of 3 asked for here is not kept, because no file name comes with it.
    owned_log h(log_init(nullptr, 3, kSyslogDebugOnly, kStderrDebugOnly, nullptr));
    ASSERT_TRUE(h);
    ASSERT_EQ(h->file_on, 0);
    {
        cwd_guard in(dir.path());
        CaptureStderr();
        EXPECT_EQ(log_file_new(h.get(), "rel.log"), 1);
        EXPECT_EQ(GetCapturedStderr(), "");
        // Unlike log_init, log_file_new stores the name as given. The write below therefore stays
        // inside the guard's block, while the working directory is still the one the name was
        // meant for.
        EXPECT_STREQ(h->path, "rel.log");
        EXPECT_EQ(h->file_on, 1);
        EXPECT_EQ(h->file_mask, 7); // set-up without a file left the default
        EXPECT_EQ(h->syslog_mask, 8);
        EXPECT_EQ(h->stderr_mask, 8);
        log_write(h.get(), LOG_LVL_WARNING, "relative");
    }
    EXPECT_EQ(unstamped(dir.file("rel.log")), (lines{"[WARNING] relative"}));

    std::string abs = dir.file("abs.log");
    EXPECT_EQ(log_file_new(h.get(), abs.c_str()), 1);
    EXPECT_EQ(std::string(h->path), abs);
    log_write(h.get(), LOG_LVL_ERROR, "absolute");
    EXPECT_EQ(unstamped(abs), (lines{"[ERROR] absolute"}));
    // The first file is unchanged, so the line after the switch went to the new file alone.
    EXPECT_EQ(unstamped(dir.file("rel.log")), (lines{"[WARNING] relative"}));
}

TEST(Zlog, NoHandleIsNoOp) {
    // Relies on the other tests leaving the global handle null, whatever order they run in.
    ASSERT_EQ(llog, nullptr);
    CaptureStderr();
    zlog(LOG_LVL_ERROR, "nobody hears %s", "this");
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Zlog, FormatsIntoBufferAndWrites) {
    zumtest::TmpDir dir;
    std::string path = dir.file("z.log");
    // Mask 12 is 4 + 8, info and debug. An error has level 1, so it passes neither the file nor
    // standard error.
    llog = log_init(path.c_str(), 12, kSyslogDebugOnly, 12, nullptr);
    ASSERT_NE(llog, nullptr);

    CaptureStderr();
    zlog(LOG_LVL_DEBUG, "zum_findone: Checking for %s (no variant specified).", "bash");
    zlog(LOG_LVL_INFO, "%d packages, %s", 3, std::string(2500, 'p').c_str());
    zlog(LOG_LVL_ERROR, "not in any mask");
    // "3 packages, " is 12 characters, and one byte of the buffer goes to the terminator, so
    // LOG_MSG_SIZE - 1 - 12 of the 2500 letters are left.
    std::string longest = "3 packages, " + std::string(LOG_MSG_SIZE - 1 - 12, 'p');
    EXPECT_EQ(GetCapturedStderr(),
              "zum_findone: Checking for bash (no variant specified).\n" + longest + "\n");
    // The text is formatted into the buffer even when no mask lets it out, replacing the previous
    // message.
    EXPECT_STREQ(llog->msg, "not in any mask");
    EXPECT_EQ(unstamped(path)[2], "[DEBUG] zum_findone: Checking for bash (no variant specified).");
    EXPECT_EQ(unstamped(path)[3], "[INFO] " + longest.substr(0, LOG_LINE_MAX));
    // Two [INIT] lines plus the debug and info messages; the error added none.
    EXPECT_EQ(unstamped(path).size(), 4u);

    log_free(llog);
    // Freeing the handle that llog points to also resets llog, so a later zlog does not touch
    // freed memory.
    EXPECT_EQ(llog, nullptr);
}

TEST(LogFree, LeavesOtherGlobalHandleAlone) {
    // Held as plain pointers because the test frees both itself; an owner would free them a second
    // time at the end.
    log_handle *global = log_init(nullptr, 1, kSyslogDebugOnly, 1, "zumtest");
    log_handle *other = log_init(nullptr, 1, kSyslogDebugOnly, 1, nullptr);
    ASSERT_NE(global, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(global->ident, "zumtest");
    // From here global is also the handle zlog uses. Freeing the other must leave llog set, and
    // freeing this one must clear it.
    llog = global;
    log_free(other);
    EXPECT_EQ(llog, global);
    log_free(global);
    EXPECT_EQ(llog, nullptr);
}

} // namespace

namespace {

// Lines on standard error are shown escaped; what a message already shows escaped stays so,
// and the log file keeps the message's own bytes.
TEST(LogWrite, StandardErrorShowsMessagesEscaped) {
    zumtest::TmpDir dir;
    const std::string path = dir.file("e.log");
    owned_log h(log_init(path.c_str(), LOG_LVL_ERROR, kSyslogDebugOnly, LOG_LVL_ERROR, nullptr));
    ASSERT_TRUE(h);
    // Holds real control bytes, a byte that is not UTF-8, a line feed, and one escape already
    // spelled out in characters, whose backslash must not be doubled.
    const std::string raw = "mismatch on /a\x1b[2J\xff and data/\\x1b[1m\nsecond line\x07";
    CaptureStderr();
    log_write(h.get(), LOG_LVL_ERROR, raw.c_str());
    EXPECT_EQ(GetCapturedStderr(),
              "mismatch on /a\\x1b[2J\\xff and data/\\x1b[1m\nsecond line\\x07\n");
    // Searched in the raw file and not through unstamped, because the message spans two lines and
    // its second line carries no timestamp.
    EXPECT_NE(zumtest::read_file(path).find(raw), std::string::npos);
}

} // namespace
