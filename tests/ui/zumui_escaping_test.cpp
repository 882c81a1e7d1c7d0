// What the terminal side of the UI layer prints from packages and catalogues goes out
// escaped: output and information texts keep their lines, forms, table cells and choices
// are one line each, and readable UTF-8 stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::make_ekva;
using zumtest::ScriptedStdin;
using zumtest::UiTest;

// Sends text with control bytes and invalid UTF-8 through the terminal front-end and compares what
// reaches standard output or standard error. The tests share one raw string and its escaped form,
// and the fixture opens the handle they print through.
const std::string kRaw = "Caf\xc3\xa9 \x1b[2J\x07\xff\tx";
// The two bytes of the accented letter stay, while ESC, BEL, the stray 0xff and the tab each
// become a backslash, x and two hex digits: the tab turns into \x09.
const std::string kShown = "Caf\xc3\xa9 \\x1b[2J\\x07\\xff\\x09x";

class TtyEscaping : public UiTest {
  protected:
    // open_ui captures standard error itself and finishes before a test body starts its own
    // capture; GoogleTest allows one capture per stream at a time.
    void SetUp() override {
        UiTest::SetUp();
        open_ui(zumui_tty_frontend());
        ASSERT_NE(ui_, nullptr);
    }
};

TEST_F(TtyEscaping, OutputAndInformationKeepTheirLines) {
    zumui_line_new(ui_, ("one " + kRaw + "\ntwo\n").c_str());
    testing::internal::CaptureStdout();
    zumui_write(ui_, ui_->text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one " + kShown + "\ntwo\n");

    testing::internal::CaptureStdout();
    zumui_write_info(ui_, kRaw.c_str(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kShown + "\n");
}

TEST_F(TtyEscaping, FormValuesAreOneLine) {
    // If the line break were kept, the value could pass for a second field of the form; it must
    // appear as \x0a.
    auto form = make_ekva({{"Description", kRaw + "\nInstalled as: forged"}});
    testing::internal::CaptureStdout();
    zumui_write_form(ui_, "Package details", form.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Package details\n\nDescription: " + kShown + "\\x0aInstalled as: forged\n");
}

TEST_F(TtyEscaping, TableCellsArePaddedAsShown) {
    auto cols = make_ekva({{"Package", "6"}, {"Version", "4"}});
    // Padding counts the escaped text: "a" with ESC takes 5 columns and gets one space to reach 6,
    // then the separator. "1\x0a" is also 5 wide, exceeds its 4 and is not cut.
    auto row = make_ekva({{"Package", "a\x1b"}, {"Version", "1\n"}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(zumui_write_table_new(ui_, "Plan", cols.get()), 0);
    ASSERT_EQ(zumui_write_table_add(ui_, row.get(), 1), 0);
    zumui_write_table_end(ui_, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plan\n\n"
                                                      "Package Version \n"
                                                      "----   ---- \n"
                                                      "a\\x1b  1\\x0a \n\n");
}

TEST_F(TtyEscaping, QuestionsAndChoices) {
    // Both answers differ from the defaults, 0 and "k", so the results prove that the input was
    // read.
    ScriptedStdin in("y\nr\n");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(zumui_yesno(ui_, ("Remove " + kRaw + "?").c_str(), 0), 1);
    auto choices = make_ekva({{"r", "replace " + kRaw}, {"k", "keep"}});
    const char *got = zumui_select(ui_, ("Conflict on " + kRaw).c_str(), choices.get(), "k", 0);
    (void)testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "r");
    EXPECT_NE(err.find("Remove " + kShown + "?\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Conflict on " + kShown + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("r: replace " + kShown + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

} // namespace
