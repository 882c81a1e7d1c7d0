// Text tables: headings, widths, rows, and rows that do not fit the open table.
#include <gtest/gtest.h>

#include <string>

#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::make_ekva;
using zumtest::UiTest;

using Table = UiTest;

// Fills up on the right and never cuts, as a left-aligned printf field does: pad("----", 3) stays
// "----". The expected tables below depend on both properties.
std::string pad(const std::string &s, std::size_t width) {
    return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

// Runs f with standard output and standard error captured.
template <typename F> std::pair<std::string, std::string> captured(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // Standard output comes first in the pair although it is fetched last; callers unpack it as
    // out, err.
    return {out, err};
}

TEST_F(Table, AbsentWidthIsTwentyAndAbsentValueIsABlankCell) {
    open_ui();
    auto cols = make_ekva({{"Name", "25"}, {"Version", std::nullopt}});
    auto row = make_ekva({{"n", "zlib"}, {"v", std::nullopt}});
    // Starting at 1 means that a 0 afterwards must have come from the calls.
    int made = 1, added = 1, ended = 1;
    auto [out, err] = captured([&] {
        made = zumui_write_table_new(ui_, "Found 1 matching installed packages", cols.get());
        added = zumui_write_table_add(ui_, row.get(), 1);
        ended = zumui_write_table_end(ui_, nullptr);
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(err, "");
    // Each cell, the last one included, is followed by a space. The rule under the headings is
    // four dashes whatever the width, and ending the table adds an empty line.
    EXPECT_EQ(out, "Found 1 matching installed packages\n\n" + pad("Name", 25) + " " +
                       pad("Version", 20) + " \n" + pad("----", 25) + " " + pad("----", 20) +
                       " \n" + pad("zlib", 25) + " " + pad(" ", 20) + " \n\n");
    // Ending the table resets its format to null, the state in which further rows are refused.
    EXPECT_EQ(ui_->tableformat, nullptr);
}

TEST_F(Table, AnAbsentValueIsASpaceEvenInANarrowColumn) {
    open_ui();
    auto cols = make_ekva({{"A", "0"}, {"B", "0"}});
    auto row = make_ekva({{"a", std::nullopt}, {"b", ""}});
    auto [out, err] = captured([&] {
        zumui_write_table_new(ui_, "T", cols.get());
        zumui_write_table_add(ui_, row.get(), 1);
    });
    // The row is three spaces: one for the absent value, one after it, and one after the empty
    // value, which prints nothing itself.
    EXPECT_EQ(out, "T\n\nA B \n---- ---- \n   \n");
}

// Leading spaces are skipped and anything after the digits is ignored, so " 12" gives 12 and "7px"
// gives 7. Without a leading number the width is 20, but a written 0 stays 0, and a huge number is
// limited to 65536.
TEST_F(Table, WidthIsTheLeadingNumberOfTheValue) {
    struct Case {
        std::optional<std::string> value;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"10", "10"}, {std::nullopt, "20"}, {"", "20"}, {"wide", "20"},
        {"7px", "7"}, {" 12", "12"},        {"0", "0"}, {"99999999999999999999", "65536"},
    };
    open_ui();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        auto cols = make_ekva({{"H", c.value}});
        // The table of the previous round is never ended; opening a new one simply replaces it.
        auto [out, err] = captured([&] { zumui_write_table_new(ui_, "T", cols.get()); });
        // Must stop the test on null, because the next line builds a std::string from the pointer.
        ASSERT_NE(ui_->tableformat, nullptr);
        EXPECT_EQ(std::string(ui_->tableformat), c.stored);
        const std::size_t width = std::stoul(c.stored);
        EXPECT_EQ(out, "T\n\n" + pad("H", width) + " \n" + pad("----", width) + " \n");
    }
}

// The row with three values also discards the table's format, so the next row is refused although
// its two values would fit. The two messages differ: the first names the widths and the row's
// size, the second finds no open table.
TEST_F(Table, ARowOfTheWrongSizeClosesTheTable) {
    open_ui();
    auto cols = make_ekva({{"Package", "25"}, {"Version", "20"}});
    auto three = make_ekva({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto two = make_ekva({{"a", "1"}, {"b", "2"}});
    int bad = 0, later = 0;
    auto [out, err] = captured([&] {
        zumui_write_table_new(ui_, "Plan", cols.get());
        bad = zumui_write_table_add(ui_, three.get(), 1);
        later = zumui_write_table_add(ui_, two.get(), 1);
    });
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(later, -1);
    EXPECT_EQ(err, "Oops, 25,20 does not expand to 3 elements\nOops, we cant find the data\n");
    // Neither the title nor the headings contain a 1, so finding one would mean that part of the
    // bad row was printed.
    EXPECT_EQ(out.find('1'), std::string::npos); // no row was printed
    EXPECT_EQ(ui_->tableformat, nullptr);

    // A new table accepts rows again.
    auto [out2, err2] = captured([&] {
        zumui_write_table_new(ui_, "Plan", cols.get());
        later = zumui_write_table_add(ui_, two.get(), 1);
    });
    EXPECT_EQ(later, 0);
    EXPECT_EQ(err2, "");
}

// A row before the first table and one after the end of a table are refused in the same way, with
// the same message.
TEST_F(Table, RowsNeedAnOpenTable) {
    open_ui();
    auto row = make_ekva({{"a", "1"}});
    auto cols = make_ekva({{"A", "5"}});
    int before = 0, after = 0;
    auto [out, err] = captured([&] {
        before = zumui_write_table_add(ui_, row.get(), 1);
        zumui_write_table_new(ui_, "T", cols.get());
        zumui_write_table_end(ui_, nullptr);
        after = zumui_write_table_add(ui_, row.get(), 1);
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(err, "Oops, we cant find the data\nOops, we cant find the data\n");
}

TEST_F(Table, NoColumnsAtAll) {
    open_ui();
    auto none = make_ekva({});
    auto one = make_ekva({{"a", "1"}});
    int empty_row = 1, one_row = 0;
    auto [out, err] = captured([&] {
        zumui_write_table_new(ui_, "Empty", none.get());
        empty_row = zumui_write_table_add(ui_, none.get(), 1);
        one_row = zumui_write_table_add(ui_, one.get(), 1);
    });
    // The five line ends are the title, the empty line, the headings, the dashes and the row, the
    // last three with no cells in them.
    EXPECT_EQ(out, "Empty\n\n\n\n\n");
    EXPECT_EQ(empty_row, 0);
    EXPECT_EQ(one_row, -1);
    // The list of widths is empty, which leaves two spaces in a row in the message.
    EXPECT_EQ(err, "Oops,  does not expand to 1 elements\n");

    // A NULL column list is a table without columns too.
    auto [out2, err2] = captured([&] { zumui_write_table_new(ui_, "None", nullptr); });
    EXPECT_EQ(out2, "None\n\n\n\n");
    // An open table without columns has an empty format, not a null one; null would mean that no
    // table is open.
    EXPECT_STREQ(ui_->tableformat, "");
}

// With 300 columns both the format and the lines grow far beyond usual sizes, and nothing may be
// cut. From C100 on the headings are wider than their 3 characters too.
TEST_F(Table, WideTablesAndLongValues) {
    open_ui();
    std::vector<zumtest::Entry> cols_in, row_in;
    std::string heading, dashes, line;
    for (int i = 0; i < 300; ++i) {
        cols_in.push_back({"C" + std::to_string(i), "3"});
        // Even columns get a value that is padded to 3, odd ones a value of 50 characters that
        // overflows, so both kinds alternate within one row.
        const std::string value = i % 2 ? std::string(50, 'v') : "ab";
        row_in.push_back({"k", value});
        heading += pad("C" + std::to_string(i), 3) + " ";
        dashes += "---- ";
        line += pad(value, 3) + " ";
    }
    auto cols = make_ekva(cols_in);
    auto row = make_ekva(row_in);
    int added = -1;
    auto [out, err] = captured([&] {
        zumui_write_table_new(ui_, "Wide", cols.get());
        added = zumui_write_table_add(ui_, row.get(), 1);
    });
    EXPECT_EQ(added, 0);
    // A value longer than its column is printed whole, as a printf field would be.
    EXPECT_EQ(out, "Wide\n\n" + heading + "\n" + dashes + "\n" + line + "\n");
}

// Without a handle each of the three calls reports -1, even with arguments that are otherwise
// usable.
TEST_F(Table, NullHandle) {
    auto row = make_ekva({{"a", "1"}});
    EXPECT_EQ(zumui_write_table_new(nullptr, "T", row.get()), -1);
    EXPECT_EQ(zumui_write_table_add(nullptr, row.get(), 1), -1);
    EXPECT_EQ(zumui_write_table_end(nullptr, nullptr), -1);
}

} // namespace
