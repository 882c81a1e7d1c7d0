// Text forms of a record: printing, the key=value string and one CSV line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ekva_testutil.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"

using zumtest::entries;
using zumtest::header;
using zumtest::make_rec;
using zumtest::pairs;

namespace {

std::string take(char *s) {
    // Takes over the malloc'd string and frees it on return, after the result has been copied out.
    // A null pointer becomes the text "<NULL>", because building a std::string from null is
    // undefined.
    zu::unique_str owner(s);
    return s ? std::string(s) : std::string("<NULL>");
}

} // namespace

TEST(EkvaPrint, WritesEachEntryToStandardOutput) {
    auto rec = make_rec({{"a", "1"}, {"key", std::nullopt}});
    testing::internal::CaptureStdout();
    int n = ekva_print(rec.get());
    // The header is neither printed nor counted, so two entries give two lines and the result 2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a: <1>\nkey: <NULL>\n");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ekva_print(nullptr), 0);
}

TEST(EkvaPrint, FprintPadsTheKeyToTheWidth) {
    auto rec = make_rec({{"a", "1"}, {"longer", std::nullopt}});
    struct Case {
        int width;
        const char *expected;
    };
    // The width is a minimum: at 3, "a" is padded by two spaces while "longer" is written in full,
    // and 0 pads nothing.
    const std::vector<Case> cases = {
        {6, "a     : <1>\nlonger: <NULL>\n"},
        {0, "a: <1>\nlonger: <NULL>\n"},
        {3, "a  : <1>\nlonger: <NULL>\n"},
    };
    for (const auto &c : cases) {
        char *buf = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&buf, &size);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(ekva_fprint(rec.get(), fp, c.width), 2);
        // The stream must be closed before buf is read, since open_memstream sets the pointer and
        // size only on a flush or close. The buffer then belongs to the caller, and take() frees
        // it.
        std::fclose(fp);
        EXPECT_EQ(take(buf), c.expected) << c.width;
    }
    EXPECT_EQ(ekva_fprint(rec.get(), nullptr, 4), 0);
}

TEST(EkvaStr, JoinsEntriesWithTheSeparator) {
    struct Case {
        pairs rec;
        char sep;
        const char *expected;
    };
    // A record without entries gives an empty string, while a null record gives null. An absent
    // value leaves nothing after the equals sign, so in this form it looks the same as an empty
    // value.
    const std::vector<Case> cases = {
        {{{"a", "1"}, {"b", "2"}}, ';', "a=1;b=2"},
        {{}, ';', ""},
        {{{"only", "x y"}}, ',', "only=x y"},
        {{{"a", "1"}, {"a", "2"}, {"n", std::nullopt}}, '|', "a=1|a=2|n="},
    };
    for (const auto &c : cases) {
        auto rec = make_rec(c.rec);
        EXPECT_EQ(take(ekva2str(rec.get(), c.sep)), c.expected);
    }
    EXPECT_EQ(ekva2str(nullptr, ';'), nullptr);
}

TEST(EkvaStr, ParsesPiecesByTheConfigurationLineRules) {
    struct Case {
        const char *text;
        char sep;
        pairs expected;
    };
    // Pieces without an equals sign, empty pieces and pieces with a blank key are dropped. The
    // first equals sign splits, so "a=b=c" gives "b=c" as value. A quoted value ends at its
    // closing quote, and only the first word before the equals sign is the key, so "  name
    // extra=v" is stored under "name". With '\0' as separator the whole text is one piece.
    const std::vector<Case> cases = {
        {"a=1;b= 2 ;c;;d=2", ';', {{"a", "1"}, {"b", "2"}, {"d", "2"}}},
        // The separator cuts inside quotes; the unterminated quote keeps its piece's rest.
        {"a=\"x;y\";b=2", ';', {{"a", "x"}, {"b", "2"}}},
        {"k='a b' rest,  name  extra=v", ',', {{"k", "a b"}, {"name", "v"}}},
        {"a=1,a=2,A=3", ',', {{"a", "1"}, {"a", "2"}, {"A", "3"}}},
        {"=x;  =y;a=b=c", ';', {{"a", "b=c"}}},
        {";;;", ';', {}},
        {"key=", ';', {{"key", ""}}},
        {"a=1;b=2", '\0', {{"a", "1;b=2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        zu::unique_ekva rec(str2ekva(c.text, c.sep));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(entries(rec.get()), c.expected);
        // The capacity is the length of the text, not the number of entries: "a=1;b=2" gives 7 for
        // two entries. Each entry needs at least a key character and an equals sign, so the record
        // never has to grow while it is filled. Mode 3 keeps repeated keys.
        EXPECT_EQ(header(rec.get()),
                  "#EKVA_10:" + std::to_string(std::string(c.text).size()) + ":3");
    }
    // Empty text gives no record at all, unlike ";;;", which gives a record without entries.
    EXPECT_EQ(str2ekva("", ';'), nullptr);
    EXPECT_EQ(str2ekva(nullptr, ';'), nullptr);
}

TEST(EkvaStr, RoundTripsThroughTheStringForm) {
    // The values hold no separator, quote or outer space, which the string form would not bring
    // back unchanged. An absent value is left out too, as it would return as an empty one.
    auto rec = make_rec({{"name", "zum"}, {"dep", "a"}, {"dep", "b"}, {"empty", ""}});
    std::string text = take(ekva2str(rec.get(), ';'));
    zu::unique_ekva back(str2ekva(text.c_str(), ';'));
    EXPECT_EQ(entries(back.get()), entries(rec.get()));
}

TEST(EkvaStr, ManyPiecesAllArrive) {
    std::string text;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        text += "k" + std::to_string(i % 100) + "=" + std::to_string(i) + ";";
    zu::unique_ekva rec(str2ekva(text.c_str(), ';'));
    ASSERT_EQ(ekva_nument(rec.get()), n);
    EXPECT_EQ(ekva_cntval(rec.get(), "K7"), n / 100);
    // The keys repeat every 100 pieces, so k7 holds 7, 107, 207, 307 and so on, and index 3 is
    // "307". Each key occurs 20000 / 100 = 200 times.
    EXPECT_STREQ(ekva_getone(rec.get(), "k7", 3), "307");
}

TEST(EkvaCsv, ValuesAndKeysLines) {
    struct Case {
        pairs rec;
        char sep;
        int quote_all, keys;
        const char *expected;
    };
    const pairs deps = {{"a", "1"}, {"dep", "x"}, {"dep", "y"}, {"b", "2"}};
    // The "a" entry breaks the run of "dep", so "dep" gets a field on both sides of it, and each
    // one lists all values of the key: "x|y,1,x|y".
    const pairs split = {{"dep", "x"}, {"a", "1"}, {"dep", "y"}};
    const pairs binary = {{"a", "1"}, {"ezukRsaSigData;binary", "\x01\x02"}, {"b", "2"}};
    // The values line joins a run of equal keys into one field, while the keys line writes one per
    // entry: deps gives three values but four keys. An entry whose key ends in ";binary" is left
    // out of both lines without an empty field. Unless quote_all is set, only a field that
    // contains the separator is quoted.
    const std::vector<Case> cases = {
        {deps, ',', 0, 0, "1,x|y,2"},
        {deps, ',', 0, 1, "a,dep,dep,b"},
        {split, ',', 0, 0, "x|y,1,x|y"},
        {binary, ',', 0, 0, "1,2"},
        {binary, ',', 0, 1, "a,b"},
        // Only an exactly equal neighbour joins the run; the count ignores case.
        {{{"Dep", "x"}, {"dep", "y"}}, ',', 0, 0, "x|y,x|y"},
        // An absent value is an empty field, never quoted.
        {{{"a", std::nullopt}, {"b", "v"}}, ';', 1, 0, ";\"v\""},
        {{{"a", "x;y"}, {"b", "v"}}, ';', 0, 0, "\"x;y\";v"},
        {deps, ';', 1, 0, "\"1\";\"x|y\";\"2\""},
        {deps, ';', 1, 1, "\"a\";\"dep\";\"dep\";\"b\""},
        {{{"dep", "x"}, {"dep", std::nullopt}, {"dep", "y"}}, ',', 0, 0, "x||y"},
        {{}, ',', 0, 0, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        auto rec = make_rec(c.rec);
        EXPECT_EQ(take(ekva2csv(rec.get(), c.sep, c.quote_all, c.keys)), c.expected) << i;
    }
    EXPECT_EQ(ekva2csv(nullptr, ',', 0, 0), nullptr);
}
