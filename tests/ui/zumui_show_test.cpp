// Forms, file contents and yes/no questions as the shared core passes them on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/tmpdir.h"
#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::log_capture;
using zumtest::make_ekva;
using zumtest::Recorder;
using zumtest::TmpDir;
using zumtest::UiTest;

using Rows = std::vector<std::pair<std::string, std::string>>;

using Form = UiTest;

// Only neighbours with exactly the same key share a label: A, A, B gives the labels A, blank, B,
// while A, B, A keeps all three.
TEST_F(Form, ARunOfOneKeyIsLabelledOnce) {
    struct Case {
        std::string name;
        std::vector<zumtest::Entry> form;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"repeated", {{"A", "1"}, {"A", "2"}, {"B", "3"}}, {{"A", "1"}, {"", "2"}, {"B", "3"}}},
        {"case matters", {{"A", "1"}, {"a", "2"}}, {{"A", "1"}, {"a", "2"}}},
        {"not adjacent",
         {{"A", "1"}, {"B", "2"}, {"A", "3"}},
         {{"A", "1"}, {"B", "2"}, {"A", "3"}}},
        {"absent value", {{"Variant", std::nullopt}}, {{"Variant", ""}}},
        {"empty", {}, {}},
    };
    // One recorder serves all cases. It replaces title and rows with each form, so they can be
    // compared directly, but it keeps counting forms.
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = make_ekva(c.form);
        EXPECT_EQ(zumui_write_form(ui_, "Package details", form.get()), 0);
        EXPECT_EQ(rec.form_title, "Package details");
        EXPECT_EQ(rec.form_rows, c.rows);
    }
    // The front-end is called once per case, also for the form without entries.
    EXPECT_EQ(rec.forms, static_cast<int>(cases.size()));
}

TEST_F(Form, LogsAndAcceptsNull) {
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    log_capture log;
    EXPECT_EQ(zumui_write_form(ui_, nullptr, nullptr), 0);
    EXPECT_TRUE(log.contains("zumui_write_form: Starting"));
    // A null title reaches the front-end as an empty string. Recorder assigns it to a std::string,
    // which must not be given a null pointer.
    EXPECT_EQ(rec.form_title, "");
    EXPECT_TRUE(rec.form_rows.empty());
    EXPECT_EQ(zumui_write_form(nullptr, "t", nullptr), -1);
    // Still 1: the call without a handle failed before reaching the front-end.
    EXPECT_EQ(rec.forms, 1);
}

using WriteFile = UiTest;

TEST_F(WriteFile, CopiesTheBytesToStandardOutput) {
    open_ui();
    TmpDir dir;
    std::string content;
    // 3000 bytes run through all 256 values more than eleven times, so code that stops at a NUL or
    // changes line ends would give a different text.
    for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>(i % 256)); // NULs too
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""}, {"small", "Name (with variant)\n"}, {"binary", content}};
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, text);
        testing::internal::CaptureStdout();
        const long n = zumui_write_file(ui_, path.c_str(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
        // The result is the number of bytes written, so an empty file gives 0, which is distinct
        // from the -1 of a failure.
        EXPECT_EQ(n, static_cast<long>(text.size()));
    }
}

TEST_F(WriteFile, UnreadableGivesMinusOneAndPrintsNothing) {
    open_ui();
    TmpDir dir;
    // On Linux a directory can often be opened for reading and fails only when it is read, so the
    // second path can test a later failure than the first.
    const std::vector<std::string> paths = {dir.file("missing"), dir.path().string()};
    for (const auto &path : paths) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(zumui_write_file(ui_, path.c_str(), 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(zumui_write_file(ui_, nullptr, 1), -1);
    // The file exists and is readable, so the missing handle is the only reason for the -1.
    EXPECT_EQ(zumui_write_file(nullptr, dir.write("f", "x").c_str(), 1), -1);
}

using YesNo = UiTest;

TEST_F(YesNo, AsksTheFrontEndAndReportsTheAnswer) {
    struct Case {
        int frontend_answer, def;
    };
    // The default differs from the front-end's answer in each case, so returning the default by
    // mistake would fail. The -4 shows that the answer is passed on as it is, not reduced to 0 or
    // 1.
    const std::vector<Case> cases = {{1, 0}, {0, 1}, {-4, 1}};
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frontend_answer);
        rec.answer = c.frontend_answer;
        testing::internal::CaptureStdout();
        const int got = zumui_yesno(ui_, "Remove the package?", c.def);
        const std::string a = std::to_string(c.frontend_answer);
        // The answer is also printed on standard output, twice: for -4 the lines are "-4" and
        // "will return -4".
        EXPECT_EQ(testing::internal::GetCapturedStdout(), a + "\nwill return " + a + "\n");
        EXPECT_EQ(got, c.frontend_answer);
        EXPECT_EQ(rec.questions.back(), "Remove the package?");
        EXPECT_EQ(rec.question_defaults.back(), c.def);
    }
}

// The recorder would answer 1, so the round with default 0 shows that the result does not come
// from the front-end; the empty list of questions confirms it for both rounds.
TEST_F(YesNo, VoteModeThreeAnswersTheDefaultSilently) {
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    vote_mode = 3;
    for (int def : {0, 1}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(zumui_yesno(ui_, "Go on?", def), def);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_TRUE(rec.questions.empty());

    // Without a handle nobody can be asked: the default as well.
    vote_mode = 2;
    // vote_mode is back at 2 here, so the default can only come from the missing handle.
    EXPECT_EQ(zumui_yesno(nullptr, "Go on?", 0), 0);
    EXPECT_EQ(zumui_yesno(nullptr, "Go on?", 1), 1);
    EXPECT_TRUE(rec.questions.empty());
}

} // namespace
