// The UI handle, the front-end table and the line protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/log_capture.h"
#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::log_capture;
using zumtest::Recorder;
using zumtest::UiTest;

using Handle = UiTest;

// Exercises a UI handle from opening to freeing, and the text buffer inside it that callers fill
// line by line and then pass to a front-end. The fixture's open_ui leaves the handle in ui_ and
// returns the banner, and a Recorder stands in for a front-end by noting what reaches it. Text
// goes in through zumui_line_new, zumui_line_add or zumui_line_addf and goes out through
// zumui_write, which empties the buffer, or zumui_write_info, which keeps it. The size cases hang
// on the starting capacity of 65536, so they have to change if that does. Tests that free ui_
// themselves set it to null right away, so that no dangling handle stays in the fixture.
TEST_F(Handle, GlobalsStartAsDocumented) {
    // The fixture sets vote_mode back to 2 after every test; this checks the definitions.
    EXPECT_EQ(zumui, nullptr);
    // This is the capacity a new handle starts with; the growth cases below are worked out from
    // it.
    EXPECT_EQ(textmax, 65536);
    EXPECT_EQ(vote_mode, 2);
}

TEST_F(Handle, InitFillsTheFieldsInOrder) {
    Recorder rec;
    const zumui_frontend gtk = rec.table();
    EXPECT_EQ(open_ui(&gtk, "gzum: Zuvane Package Manager", 7), "zumui-gtk initialized\n");
    ASSERT_NE(ui_, nullptr);
    EXPECT_EQ(ui_->flag1, 1);
    EXPECT_EQ(ui_->flag2, 1);
    EXPECT_EQ(ui_->level, 7);
    EXPECT_STREQ(ui_->name, "gzum gtk interface");
    EXPECT_STREQ(ui_->ident, "gzum: Zuvane Package Manager");
    // The scratch line and the table format start out null, but the text is there at once as an
    // empty string, so a caller may append without calling zumui_line_new first.
    EXPECT_EQ(ui_->line, nullptr);
    EXPECT_STREQ(ui_->text, "");
    EXPECT_EQ(ui_->textsize, 65536);
    EXPECT_EQ(ui_->linesize, 65536);
    EXPECT_EQ(ui_->tableformat, nullptr);

    zumui_level(ui_, 3);
    EXPECT_EQ(ui_->level, 3);
    zumui_level(nullptr, 3); // no handle, nothing to set
}

TEST_F(Handle, IdentDefaultsToGzum) {
    // A null front-end and a null ident are both accepted; only the ident falls back to a fixed
    // word.
    open_ui(nullptr, nullptr, 0);
    ASSERT_NE(ui_, nullptr);
    EXPECT_STREQ(ui_->ident, "gzum");
}

TEST_F(Handle, FreeClearsTheGlobalItHolds) {
    open_ui();
    // The global is pointed at the handle by hand, because zumui_free has to reset it when it
    // refers to the handle being freed. Otherwise later code would use freed memory through it.
    zumui = ui_;
    zumui_free(ui_);
    ui_ = nullptr;
    EXPECT_EQ(zumui, nullptr);
    zumui_free(nullptr);
}

TEST_F(Handle, MissingFrontEndFunctionsFallBackToTheTerminal) {
    Recorder rec;
    // Each entry falls back by itself: the name and info come from the terminal table while append
    // stays with the recorder. A front-end can therefore supply only part of the table.
    zumui_frontend partial = rec.table(nullptr, nullptr);
    partial.info = nullptr;
    open_ui(&partial);
    ASSERT_NE(ui_, nullptr);
    EXPECT_STREQ(ui_->name, zumui_tty_frontend()->name);

    testing::internal::CaptureStdout();
    EXPECT_EQ(zumui_write_info(ui_, "from the terminal\n", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "from the terminal\n");
    EXPECT_TRUE(rec.infos.empty());

    EXPECT_EQ(zumui_write(ui_, "to the recorder"), 0);
    EXPECT_EQ(rec.appended, std::vector<std::string>{"to the recorder"});

    // Null puts the whole terminal table back, which shows in append no longer being the
    // recorder's function.
    zumui_set_frontend(nullptr);
    EXPECT_EQ(zumui_get_frontend()->append, zumui_tty_frontend()->append);
    EXPECT_EQ(zumui_get_frontend()->info, zumui_tty_frontend()->info);
}

using LineProtocol = UiTest;

TEST_F(LineProtocol, NewCopiesTheTextAndClearsTheOutput) {
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    zumui_line_add(ui_, "old text");
    // The pointer returned is the handle's own buffer and not a copy, so a later call that grows
    // the text can leave it stale.
    char *text = zumui_line_new(ui_, "Verify contents of: foo\n");
    EXPECT_EQ(text, ui_->text);
    EXPECT_STREQ(ui_->text, "Verify contents of: foo\n");
    EXPECT_EQ(rec.clears, 1);

    zumui_clear_input();
    EXPECT_EQ(rec.clears, 2);

    // Null counts as empty text and still clears the front-end's output.
    EXPECT_STREQ(zumui_line_new(ui_, nullptr), "");
    EXPECT_EQ(rec.clears, 3);
}

TEST_F(LineProtocol, NewGrowsToTwiceTheNeed) {
    struct Case {
        std::size_t len;
        int size; // capacity afterwards
    };
    // The need is the length plus 2, and the capacity must be greater than that. With 65533 the
    // need is 65535 and 65536 is enough; with 65534 the need equals the capacity, so the buffer
    // grows to 2 * 65534 + 4 = 131072.
    const std::vector<Case> cases = {
        {0, 65536},
        {65533, 65536},         // needs 65535: fits
        {65534, 131072},        // needs 65536: capacity must exceed it
        {70000, 2 * 70000 + 4}, // twice the length plus 4
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        // A new handle for each case keeps the capacity reached by one case from hiding the growth
        // of the next.
        open_ui();
        log_capture log;
        const std::string text(c.len, 'x');
        ASSERT_NE(zumui_line_new(ui_, text.c_str()), nullptr);
        EXPECT_EQ(ui_->textsize, c.size);
        EXPECT_EQ(ui_->linesize, c.size);
        EXPECT_EQ(std::string(ui_->text), text);
        // The message has to appear exactly when the capacity changed, so this also fails on a
        // needless reallocation.
        EXPECT_EQ(
            log.contains("zumui_line_new: reallocating textbuf to size " + std::to_string(c.size)),
            c.size != 65536);
        EXPECT_TRUE(log.contains("zumui_line_new: setting buffer to text of size " +
                                 std::to_string(c.len)));
        zumui_free(ui_);
        ui_ = nullptr;
    }
}

TEST_F(LineProtocol, AddAppendsAndDoublesUntilItFits) {
    struct Case {
        std::size_t have, add;
        std::vector<int> steps; // capacities logged on the way
    };
    // Adding doubles the capacity until it exceeds both lengths plus 2, unlike zumui_line_new,
    // which jumps to its size in one step. For 65000 + 300000 the need is 365002, so it passes
    // 131072 and 262144 and stops at 524288.
    const std::vector<Case> cases = {
        {10, 20, {}},
        {65000, 533, {}},       // 65535 needed, 65536 there
        {65000, 534, {131072}}, // 65536 needed: doubles
        {65000, 300000, {131072, 262144, 524288}},
        {0, 131070, {131072, 262144}}, // exactly 131072 needed: doubles past it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.have) + "+" + std::to_string(c.add));
        open_ui();
        const std::string have(c.have, 'a'), add(c.add, 'b');
        zumui_line_new(ui_, have.c_str());
        // The log is captured only after the first text is in place, so the count below covers the
        // append alone.
        log_capture log;
        char *text = zumui_line_add(ui_, add.c_str());
        ASSERT_EQ(text, ui_->text);
        EXPECT_EQ(std::string(ui_->text), have + add);
        const int size = c.steps.empty() ? 65536 : c.steps.back();
        EXPECT_EQ(ui_->textsize, size);
        EXPECT_EQ(ui_->linesize, size);
        EXPECT_EQ(log.count("zumui_line_add: reallocating textbuf to size"),
                  static_cast<int>(c.steps.size()));
        for (int step : c.steps)
            EXPECT_TRUE(log.contains("zumui_line_add: reallocating textbuf to size " +
                                     std::to_string(step)));
        // The figure after "truncated to" is the limit, one less than the final capacity to leave
        // room for the terminator. It is logged even when nothing was cut.
        EXPECT_TRUE(log.contains("zumui_line_add: adding text of size " + std::to_string(c.add) +
                                 ", truncated to " + std::to_string(size - 1) +
                                 " to buffer of size " + std::to_string(size)));
        zumui_free(ui_);
        ui_ = nullptr;
    }
}

TEST_F(LineProtocol, AddLogsTheLine) {
    open_ui();
    log_capture log;
    zumui_line_add(ui_, "Found 3 hashes stored for fork: data\n");
    EXPECT_TRUE(log.contains("zumui_line_add: <Found 3 hashes stored for fork: data\n>"));
}

TEST_F(LineProtocol, ManyLinesMakeOneText) {
    open_ui();
    std::string expect;
    // The lines add up to 728890 bytes, which takes the buffer through four doublings to 1048576.
    // Text lost or repeated at one of these moves would show in the comparison.
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "/usr/share/doc/file" + std::to_string(i) + " verfied ok.\n";
        ASSERT_NE(zumui_line_add(ui_, line.c_str()), nullptr);
        expect += line;
    }
    EXPECT_EQ(std::string(ui_->text), expect);
    EXPECT_GT(ui_->textsize, static_cast<int>(expect.size()) + 1);
}

TEST_F(LineProtocol, TheTextMayBeAddedToItself) {
    open_ui();
    const std::string half(40000, 'h');
    zumui_line_new(ui_, half.c_str());
    // 40000 + 40000 + 2 exceeds 65536, so the buffer has to grow while the argument still points
    // into it. The old bytes must stay readable until they are copied.
    ASSERT_NE(zumui_line_add(ui_, ui_->text), nullptr); // grows while reading its argument
    EXPECT_EQ(std::string(ui_->text), half + half);
    // The source is the second half of the same buffer, and the terminator of the new text lands
    // on offset 40000, the first byte of that source. Emptying the buffer before the copy would
    // lose the text.
    ASSERT_NE(zumui_line_new(ui_, ui_->text + 40000), nullptr);
    EXPECT_EQ(std::string(ui_->text), half);
}

TEST_F(LineProtocol, AddFollowsTextWrittenDirectly) {
    open_ui();
    zumui_line_add(ui_, "a long first text\n");
    // Callers may write into the text directly, so an append has to find the end from the bytes
    // themselves. A remembered length would put "one" behind the old terminator, where nobody sees
    // it.
    ui_->text[0] = '\0'; // emptied by hand
    zumui_line_add(ui_, "one\n");
    EXPECT_STREQ(ui_->text, "one\n");

    std::snprintf(ui_->text, ui_->textsize, "%s", "rc of zum_chkhash for foo: 0\n");
    zumui_line_add(ui_, "more\n");
    EXPECT_STREQ(ui_->text, "rc of zum_chkhash for foo: 0\nmore\n");
}

TEST_F(LineProtocol, AnUnterminatedTextIsCutAtItsCapacity) {
    open_ui();
    // This fills the buffer to its last byte and leaves no terminator, so the search for the end
    // has to stop at textsize. The text then counts as 65535 characters and the added one lands at
    // index 65535.
    std::memset(ui_->text, 'z', static_cast<std::size_t>(ui_->textsize));
    ASSERT_NE(zumui_line_add(ui_, "!"), nullptr);
    const std::string text(ui_->text);
    EXPECT_EQ(text.size(), 65536u);
    EXPECT_EQ(text.back(), '!');
    EXPECT_EQ(text.find_first_not_of('z'), 65535u);
}

TEST_F(LineProtocol, FormattedLinesAreCutToTheLineSize) {
    open_ui();
    EXPECT_STREQ(zumui_line_addf(ui_, "Found %d hashes stored for fork: %s\n", 3, "init"),
                 "Found 3 hashes stored for fork: init\n");

    const std::string huge(200000, 'p');
    zumui_line_new(ui_, "");
    // The formatted line is cut to linesize - 1 characters, so 65535 of the 200000 remain and the
    // words after them are lost.
    ASSERT_NE(zumui_line_addf(ui_, "%s verfied ok.\n", huge.c_str()), nullptr);
    EXPECT_EQ(std::string(ui_->text), std::string(65535, 'p'));

    // Growing the buffer would set linesize again, but the empty text fits and the 10 stays in
    // force: nine characters and the terminator.
    ui_->linesize = 10;
    zumui_line_new(ui_, "");
    zumui_line_addf(ui_, "%s", "0123456789abcdef");
    EXPECT_STREQ(ui_->text, "012345678");
    EXPECT_EQ(ui_->line, nullptr); // the caller's scratch line is left alone
}

TEST_F(LineProtocol, NullHandleGivesNull) {
    // Without a handle the line functions return null and the write functions return -1, so
    // callers can pass on a handle that was never opened.
    EXPECT_EQ(zumui_line_new(nullptr, "x"), nullptr);
    EXPECT_EQ(zumui_line_add(nullptr, "x"), nullptr);
    EXPECT_EQ(zumui_line_addf(nullptr, "%d", 1), nullptr);
    EXPECT_EQ(zumui_write(nullptr, "x"), -1);
    EXPECT_EQ(zumui_write_info(nullptr, "x", 0), -1);
}

TEST_F(LineProtocol, WriteHandsTheTextOnAndEmptiesIt) {
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    log_capture log;
    zumui_line_add(ui_, "Name: foo\n");
    zumui_line_add(ui_, "Version: 1.0\n");
    // The argument is the handle's own text, so the front-end has to receive it before it is
    // emptied. Both lines arrive as one append of 10 + 13 = 23 bytes.
    EXPECT_EQ(zumui_write(ui_, ui_->text), 0);
    EXPECT_EQ(rec.appended, std::vector<std::string>{"Name: foo\nVersion: 1.0\n"});
    EXPECT_STREQ(ui_->text, "");
    EXPECT_TRUE(log.contains("zumui_write: writing text of size 23:\nName: foo\nVersion: 1.0\n\n"));

    zumui_line_add(ui_, "next\n");
    EXPECT_STREQ(ui_->text, "next\n");
    // Null is passed on as an empty string, and the pending "next" is dropped without being shown.
    EXPECT_EQ(zumui_write(ui_, nullptr), 0);
    EXPECT_EQ(rec.appended.back(), "");
    EXPECT_STREQ(ui_->text, "");
}

TEST_F(LineProtocol, WriteInfoShowsTheText) {
    Recorder rec;
    const zumui_frontend fe = rec.table();
    open_ui(&fe);
    zumui_line_new(ui_, "Name: foo\n");
    EXPECT_EQ(zumui_write_info(ui_, ui_->text, 1), 0);
    EXPECT_EQ(zumui_write_info(ui_, nullptr, 0), 0);
    EXPECT_EQ(rec.infos, (std::vector<std::string>{"Name: foo\n", ""}));
    EXPECT_STREQ(ui_->text, "Name: foo\n"); // showing keeps the text
}

} // namespace
