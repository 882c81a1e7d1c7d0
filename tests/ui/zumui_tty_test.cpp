// The terminal front-end: output, information texts, yes/no at the terminal, forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::make_ekva;
using zumtest::ScriptedStdin;
using zumtest::UiTest;

// Runs the terminal front-end against captured standard streams. SetUp opens a handle on the
// terminal table before each test and keeps the banner it printed. Output and information texts go
// to standard output. A yes/no question prompts on standard error, reads a scripted standard input
// and reports its answer on standard output, so the tests check the two streams apart.
class Tty : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        banner = open_ui(zumui_tty_frontend());
        // A fatal failure in SetUp makes the test body be skipped, so the tests may use ui_
        // without checking it.
        ASSERT_NE(ui_, nullptr);
    }
    std::string banner;
};

TEST_F(Tty, NamesItself) {
    EXPECT_EQ(banner, "zumui-tty initialized\n");
    EXPECT_STREQ(ui_->name, "zum tty interface");
    // Comparing function pointers shows that the table in use really is the terminal's, beyond the
    // name it carries.
    EXPECT_EQ(zumui_get_frontend()->yesno, zumui_tty_frontend()->yesno);
}

TEST_F(Tty, WriteGoesToStandardOutputAsItIs) {
    zumui_line_add(ui_, "Name: foo\n");
    zumui_line_add(ui_, "no newline");
    // Capturing starts after the lines are added, so only the write itself is measured. Nothing is
    // appended to a text that lacks a final newline.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zumui_write(ui_, ui_->text), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Name: foo\nno newline");
}

TEST_F(Tty, InformationEndsItsLine) {
    // A newline is added only to text that isn't empty and doesn't already end with one; empty
    // text prints nothing at all, not even a blank line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rc of zum_chkhash for foo: 0\n", "rc of zum_chkhash for foo: 0\n"},
        {"no newline", "no newline\n"},
        {"", ""},
    };
    for (const auto &[text, shown] : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(zumui_write_info(ui_, text.c_str(), 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), shown);
    }
}

TEST_F(Tty, ClearingPrintsNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both calls ask the front-end to clear its output, and on a terminal that must leave no trace
    // in either stream.
    zumui_line_new(ui_, "text");
    zumui_clear_input();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Tty, YesNoReadsTheAnswer) {
    struct Case {
        std::string input;
        int def, answer;
        int reasks; // "Please answer yes or no" lines
    };
    // Case doesn't matter but the whole word does, so "yess" and "nope" are asked again. An empty
    // line or the end of the input gives the default: "yess\nnope\n" with default 1 is refused
    // twice, then the input ends and the answer is 1.
    const std::vector<Case> cases = {
        {"y\n", 0, 1, 0},
        {"Yes\n", 0, 1, 0},
        {"n\n", 1, 0, 0},
        {"NO\n", 1, 0, 0},
        {"\n", 1, 1, 0},
        {"\n", 0, 0, 0},
        {"", 1, 1, 0},
        {"", 0, 0, 0},
        {"maybe\nyes\n", 0, 1, 1},
        {"yess\nnope\n", 1, 1, 2},
        {"\x01\x02\xff\n", 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // The script replaces standard input before the question is asked and lasts for one case,
        // so unread input can't leak into the next.
        ScriptedStdin in(c.input);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int got = zumui_yesno(ui_, "Remove it?", c.def);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.answer);
        const std::string a = std::to_string(c.answer);
        // The answer appears twice on standard output, for example "1" and then "will return 1";
        // prompts and repeated questions must not mix with it.
        EXPECT_EQ(out, a + "\nwill return " + a + "\n");
        int reasks = 0;
        // Each search starts one past the last hit, which counts every repeated question.
        for (auto at = err.find("Please answer yes or no\n"); at != std::string::npos;
             at = err.find("Please answer yes or no\n", at + 1))
            ++reasks;
        EXPECT_EQ(reasks, c.reasks);
    }
}

TEST_F(Tty, YesNoPromptShowsTheDefault) {
    struct Case {
        int def;
        std::string prompt;
    };
    // The bracket names what an empty line would give; with -1 there is no default and the bracket
    // is left out.
    const std::vector<Case> cases = {
        {1, "\nRemove it?\nYes/No [Yes]: "},
        {0, "\nRemove it?\nYes/No [No]: "},
        {-1, "\nRemove it?\nYes/No: "},
    };
    for (const auto &c : cases) {
        // An answer accepted at once means the prompt is printed once, so the whole of standard
        // error can be compared.
        ScriptedStdin in("y\n");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        zumui_yesno(ui_, "Remove it?", c.def);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.prompt);
        // The text is dropped, but the capture has to be closed: the test library allows one
        // capture per stream at a time, and the next pass opens another.
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(Tty, YesNoWithoutADefaultAtTheEnd) {
    ScriptedStdin in("what\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // After "what" is refused the input ends, and with no default the result is -1. Callers that
    // pass -1 must be ready for an answer that is neither yes nor no.
    EXPECT_EQ(zumui_yesno(ui_, "Go on?", -1), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-1\nwill return -1\n");
}

TEST_F(Tty, FormLinesUpItsValues) {
    // Values start one space after the longest label: "Dependency:" has 11 characters, so the
    // column is 12 and "Name:" gets seven spaces. A label that repeats is left blank on its next
    // line, and a missing value still prints its label and padding.
    auto form = make_ekva({{"Name", "foo"},
                           {"Dependency", "libbar"},
                           {"Dependency", "libbaz"},
                           {"Variant", std::nullopt}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(zumui_write_form(ui_, "Package details", form.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Package details\n\n"
                                                      "Name:       foo\n"
                                                      "Dependency: libbar\n"
                                                      "            libbaz\n"
                                                      "Variant:    \n");
}

} // namespace
