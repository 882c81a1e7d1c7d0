// CSV fields: quoting, joining, and reading lines back from a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/strlist.h"
#include "support/strarr.h"

namespace {

using Strings = std::vector<std::string>;
using Line = std::optional<Strings>;

using zumtest::make_arr;
using zumtest::strings_of;

// A read stream over text (which may hold NUL bytes); the text must outlive it.
zu::unique_file stream_of(const std::string &text) {
    // fmemopen may refuse a zero size, depending on the C library, so empty text is served by a
    // stream that is at its end from the first read.
    if (text.empty()) return zu::unique_file(std::fopen("/dev/null", "r"));
    // The stream reads straight from the string's own buffer. Mode "r" never writes through the
    // cast pointer, and passing the size keeps NUL bytes as content.
    return zu::unique_file(fmemopen(const_cast<char *>(text.data()), text.size(), "r"));
}

// Every fgetcsv result until the stream ends.
std::vector<Line> read_lines(const std::string &text, char sep = ',', int skip_bom = 0) {
    auto fp = stream_of(text);
    std::vector<Line> out;
    if (!fp) return out;
    // feof turns true only after a read has hit the end, so text that ends in a line feed yields
    // one extra nullopt entry: "a\n" gives {"a"}, then nullopt. The cap of 100 stops the loop if
    // the stream never reports its end.
    while (!std::feof(fp.get()) && out.size() < 100) {
        zu::unique_arr fields(fgetcsv(fp.get(), sep, skip_bom));
        out.push_back(strings_of(fields.get()));
    }
    return out;
}

TEST(CsvQuote, Fields) {
    struct Case {
        const char *in;
        char sep;
        int all;
        const char *want;
    };
    // A separator or the all flag wraps a field in quotes; a quote alone only gets doubled. A line
    // feed becomes backslash and n, so a record stays on one line, while a carriage return passes
    // through.
    const std::vector<Case> cases = {
        {"abc", ',', 0, "abc"},
        {"a,b", ',', 0, "\"a,b\""},
        {"\"hi\"", ',', 0, "\"\"hi\"\""},
        {"a\nb", ',', 0, "a\\nb"},
        {"a\rb", ',', 0, "a\rb"},
        {"", ',', 0, ""},
        {"", ',', 1, "\"\""},
        {"abc", ',', 1, "\"abc\""},
        {"x\"y,\n", ',', 1, "\"x\"\"y,\\n\""},
        {"a,b", ';', 0, "a,b"},
        {"a;b", ';', 0, "\"a;b\""},
        {"back\\slash", ',', 0, "back\\slash"},
    };
    for (const auto &c : cases) {
        zu::unique_str s(csv_quote(c.in, c.sep, c.all));
        ASSERT_TRUE(s) << c.in;
        EXPECT_STREQ(s.get(), c.want) << c.in;
    }
    EXPECT_EQ(csv_quote(nullptr, ',', 0), nullptr);
}

TEST(CsvJoin, QuotesAndJoins) {
    auto arr = make_arr({"a", "b,c", "", "d\"e", "f\ng"});
    zu::unique_str plain(arr2csv(arr.get(), ',', 0));
    ASSERT_TRUE(plain);
    EXPECT_STREQ(plain.get(), "a,\"b,c\",,d\"\"e,f\\ng");
    zu::unique_str forced(arr2csv(arr.get(), ',', 1));
    ASSERT_TRUE(forced);
    EXPECT_STREQ(forced.get(), "\"a\",\"b,c\",\"\",\"d\"\"e\",\"f\\ng\"");

    // An array without fields joins to an empty string even when quoting is forced, whereas a null
    // array gives null.
    auto empty = make_arr({});
    zu::unique_str none(arr2csv(empty.get(), ',', 1));
    ASSERT_TRUE(none);
    EXPECT_STREQ(none.get(), "");
    EXPECT_EQ(arr2csv(nullptr, ',', 0), nullptr);

    Strings many(400, "field,");
    auto big = make_arr(many);
    zu::unique_str joined(arr2csv(big.get(), ',', 0));
    ASSERT_TRUE(joined);
    // Each field has 6 characters plus 2 quotes, and a separator makes 9; the last has no
    // separator, so 400 * 9 - 1 = 3599.
    EXPECT_EQ(std::string(joined.get()).size(), 400u * 9 - 1);
}

struct ReadCase {
    std::string text;
    Line want;
};

class FgetcsvLine : public testing::TestWithParam<ReadCase> {};

TEST_P(FgetcsvLine, FirstLine) {
    const auto &c = GetParam();
    auto fp = stream_of(c.text);
    ASSERT_TRUE(fp);
    zu::unique_arr fields(fgetcsv(fp.get(), ',', 0));
    EXPECT_EQ(strings_of(fields.get()), c.want);
}

// A blank line reads as null, but a quoted empty field gives one empty string. Only one carriage
// return is dropped from the line's end, so "two\r\r\n" keeps the other. In "ab"c,d the second
// quote is not followed by a separator, so it stays as text, the field remains open and the comma
// belongs to it.
INSTANTIATE_TEST_SUITE_P(
    Fields, FgetcsvLine,
    testing::Values(
        ReadCase{"a,\"b,c\",\"d\"\"e\",,f\r\n", Strings{"a", "b,c", "d\"e", "", "f"}},
        ReadCase{"a,b,\n", Strings{"a", "b", ""}}, ReadCase{",\n", Strings{"", ""}},
        ReadCase{"\n", std::nullopt}, ReadCase{"\r\n", std::nullopt}, ReadCase{"", std::nullopt},
        ReadCase{"last", Strings{"last"}}, ReadCase{"cr\r", Strings{"cr"}},
        ReadCase{"two\r\r\n", Strings{"two\r"}}, ReadCase{"in\rside\n", Strings{"in\rside"}},
        // Backslash-n is a line feed, except leading the line or after another backslash.
        ReadCase{"a\\nb\n", Strings{"a\nb"}}, ReadCase{"\\nb\n", Strings{"\\nb"}},
        ReadCase{"a\\\\nb\n", Strings{"a\\\\nb"}}, ReadCase{"x,\\n\n", Strings{"x", "\n"}},
        ReadCase{"\"x\\ny\"\n", Strings{"x\ny"}}, ReadCase{"a\\tb\\\n", Strings{"a\\tb\\"}},
        // Quotes only mean something at the start of a field.
        ReadCase{"x\"y,z\n", Strings{"x\"y", "z"}}, ReadCase{"\"ab\"c,d\n", Strings{"ab\"c,d"}},
        ReadCase{"\"open,x\n", Strings{"open,x"}}, ReadCase{"\"a\"\n", Strings{"a"}},
        ReadCase{"\"\"\n", Strings{""}}, ReadCase{"\"a\",\n", Strings{"a", ""}},
        ReadCase{"\"a\"\"\"\n", Strings{"a\""}}, ReadCase{"\"\n", Strings{""}},
        ReadCase{"\"a\",\"b\"\n", Strings{"a", "b"}}));

TEST(Fgetcsv, ReadsLineAfterLine) {
    // The blank second line gives nullopt without ending the loop, so a null result alone does not
    // mean the end of the stream. The last nullopt comes from the read after the final line feed.
    const std::vector<Line> want = {Strings{"a", "b"}, std::nullopt, Strings{"c"}, Strings{"d", ""},
                                    std::nullopt};
    EXPECT_EQ(read_lines("a,b\n\nc\nd,\n"), want);
}

TEST(Fgetcsv, OtherSeparator) {
    const std::vector<Line> want = {Strings{"a", "b;c", "d,e"}, std::nullopt};
    EXPECT_EQ(read_lines("a;\"b;c\";d,e\n", ';'), want);
}

TEST(Fgetcsv, ByteOrderMark) {
    // The mark has its own literal because a hex escape takes every hex digit that follows: an "a"
    // written right after \xBF would become part of the escape.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        int skip;
        Line want;
    };
    // The mark goes before fields are split, so in the last case the quote still counts as the
    // start of a field and protects the comma.
    const std::vector<Case> cases = {
        {bom + "a,b\n", 1, Strings{"a", "b"}},
        {bom + "a,b\n", 0, Strings{bom + "a", "b"}},
        {bom + "a", 1, Strings{"a"}},
        // Three bytes are not longer than three: the mark stays.
        {bom + "\n", 1, Strings{bom}},
        {bom + "\"q,r\"\n", 1, Strings{"q,r"}},
    };
    for (const auto &c : cases) {
        auto fp = stream_of(c.text);
        ASSERT_TRUE(fp);
        zu::unique_arr fields(fgetcsv(fp.get(), ',', c.skip));
        EXPECT_EQ(strings_of(fields.get()), c.want) << c.text;
    }
}

TEST(Fgetcsv, LongLine) {
    const std::string first(100000, 'x');
    const std::string second(5000, 'y');
    const std::string text = first + ",\"" + second + "\"\nnext\n";
    const std::vector<Line> want = {Strings{first, second}, Strings{"next"}, std::nullopt};
    EXPECT_EQ(read_lines(text), want);
}

// The explicit length of 10 is needed because building the string from the bare literal would stop
// at the first NUL. The second line holds just a NUL, so it is not blank and gives one empty
// field.
TEST(Fgetcsv, NulBytesDoNotEndTheLine) {
    // The whole line is split; a field holding NUL reads, as a C string, up to the NUL.
    const std::string text("a\0b,c\n\0\nd\n", 10);
    const std::vector<Line> want = {Strings{"a", "c"}, Strings{""}, Strings{"d"}, std::nullopt};
    EXPECT_EQ(read_lines(text), want);
}

TEST(Fgetcsv, NullStream) {
    EXPECT_EQ(fgetcsv(nullptr, ',', 1), nullptr);
}

TEST(Csv, WrittenFieldsReadBack) {
    struct Row {
        Strings fields;
        bool needs_forcing; // a quote in an unquoted field is read as two
    };
    // New rows must suit the reader: a literal backslash-n in a field would come back as a line
    // feed, and a single empty field written unforced would be a blank line, read as null. The
    // leading line feed sits in the second field because the escape is not decoded at the start of
    // a line.
    const std::vector<Row> rows = {
        {{"a", "b,c", "", "f"}, false},
        {{"multi\nline", "tab\there", "cr\rin", "z"}, false},
        {{"x", "\nleading line feed"}, false},
        {{"ends with comma,", "trailing\n"}, false},
        {{"d\"e", "\"quoted\"", "", "q,\"r"}, true},
    };
    for (const auto &row : rows) {
        for (const int all : {0, 1}) {
            // Unforced, d"e is written as d""e and, with no opening quote, reads back with both
            // quotes.
            if (row.needs_forcing && !all) continue;
            auto arr = make_arr(row.fields);
            zu::unique_str line(arr2csv(arr.get(), ',', all));
            ASSERT_TRUE(line);
            // The joined text has no line end, so one is added here. The read after it appends a
            // nullopt, which is why only the front entry is compared.
            const std::vector<Line> got = read_lines(std::string(line.get()) + "\n");
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front(), row.fields) << line.get();
        }
    }
}

} // namespace
