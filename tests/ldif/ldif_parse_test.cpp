/*
 * Tests ldif_parse, which takes one logical line off a text, with its folds joined, and returns
 * where the next one starts. A table of line forms gives the expected name, value, binary flag and
 * number of characters consumed, and two tests run through it. Other tests cover failure, the end
 * of the text and the length limit. The fixture tests switch on reading values from local files, a
 * setting that outlives a single call and so has to be switched off again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ldif/ldif.h"
#include "support/tmpdir.h"

namespace {

struct Parsed {
    // Points into the text given to parse, so it must not be read once that text is gone.
    const char *next = nullptr;
    std::string name;
    std::string value;
    size_t vlen = 0;
    // Starts at -1 so that a flag that was never set differs from both 0 and 1.
    int binary = -1;
};

Parsed parse(const std::string &text, long len = 0) {
    Parsed p;
    // Invalid start values show that a failing call resets both pointers to null.
    char *name = reinterpret_cast<char *>(1);
    char *value = reinterpret_cast<char *>(1);
    p.next = ldif_parse(text.c_str(), len, &name, &value, &p.vlen, &p.binary);
    if (p.next) {
        p.name = name;
        // Copies by length, since a decoded value may contain NUL. The extra terminator checked
        // next is not part of vlen.
        p.value.assign(value, p.vlen);
        EXPECT_EQ(value[p.vlen], '\0');
        std::free(name);
        std::free(value);
    } else {
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(value, nullptr);
    }
    return p;
}

struct LineCase {
    const char *label;
    std::string text;
    std::string name;
    std::string value;
    int binary;
    size_t consumed; // where the next line starts
};

// A plain value starts two characters after the colon whether or not a space is there, so
// "ezukName:foo" gives "oo"; a Base64 value starts three after it. For the folded description, 29
// characters of the first line and 11 of the continuation make 40 consumed. Carriage returns are
// dropped even inside a value. A comment yields "#" as both name and value, and an empty line is a
// successful result with an empty name.
const std::vector<LineCase> line_cases = {
    {"plain", "ezukName: foo\nnext: x\n", "ezukName", "foo", 0, 14},
    {"no space after colon", "ezukName:foo\n", "ezukName", "oo", 0, 13},
    {"colon last on line", "ezukName:\nb: c\n", "ezukName", "", 0, 10},
    {"colon last in text", "ezukName:", "ezukName", "", 0, 9},
    {"one char after colon", "ezukName:x", "ezukName", "", 0, 10},
    {"further colons", "a: b:c: d\n", "a", "b:c: d", 0, 10},
    {"second space kept", "a:  two\n", "a", " two", 0, 8},
    {"no final line feed", "a: b", "a", "b", 0, 4},
    {"folded", "ezukDescription: A long text\n continued\nx: y\n", "ezukDescription",
     "A long textcontinued", 0, 40},
    {"folded twice", "a: 1\n 2\n  3\n", "a", "12 3", 0, 12},
    {"crlf", "a: b\r\nc: d\r\n", "a", "b", 0, 6},
    {"crlf folded", "a: b\r\n c\r\n", "a", "bc", 0, 10},
    {"carriage returns inside", "a: x\ry\r\n", "a", "xy", 0, 8},
    {"comment", "# some comment\na: b\n", "#", "#", 0, 15},
    {"comment folded", "# some\n comment\na: b\n", "#", "#", 0, 16},
    {"empty line", "\na: b\n", "", "", 0, 1},
    {"empty crlf line", "\r\na: b\n", "", "", 0, 2},
    {"no colon", "justaname\nb: c\n", "justaname", "", 0, 10},
    {"base64", "x:: Zm9v\n", "x", "foo", 1, 9},
    {"base64 folded", "x:: Zm9v\n YmFy\n", "x", "foobar", 1, 15},
    {"base64 with spaces", "x:: Zm9v YmFy\n", "x", "foobar", 1, 14},
    {"base64 crlf", "x:: Zm9v\r\n", "x", "foo", 1, 10},
    {"base64 of bytes", "ezukRsaSigData:: AAEC\n", "ezukRsaSigData", std::string("\0\1\2", 3), 1,
     22},
};

TEST(LdifParse, LineForms) {
    for (const auto &c : line_cases) {
        SCOPED_TRACE(c.label);
        const Parsed p = parse(c.text);
        ASSERT_NE(p.next, nullptr);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(p.vlen, c.value.size());
        EXPECT_EQ(p.binary, c.binary);
    }
}

TEST(LdifParse, ReturnsThePositionOfTheNextLine) {
    for (const auto &c : line_cases) {
        SCOPED_TRACE(c.label);
        char *name = nullptr;
        char *value = nullptr;
        size_t vlen = 0;
        int binary = 0;
        const char *next = ldif_parse(c.text.c_str(), 0, &name, &value, &vlen, &binary);
        std::free(name);
        std::free(value);
        EXPECT_EQ(next, c.text.c_str() + c.consumed);
    }
}

TEST(LdifParse, FailsOnBadOrEmptyBase64) {
    // An empty value is an error after "::", unlike after a single colon, where it parses as
    // empty.
    const std::vector<std::string> bad = {
        "x:: !!!!\n", "x:: Zg\n", "x:: \n", "x::\n", "x::",
        // The value starts three characters after the colon, so without the space the
        // first Base64 character is lost and the rest does not decode.
        "x::Zm9v\n"};
    for (const auto &text : bad) {
        const Parsed p = parse(text);
        EXPECT_EQ(p.next, nullptr) << text;
        EXPECT_EQ(p.vlen, 0u) << text;
    }
}

TEST(LdifParse, EndOfTextGivesNull) {
    EXPECT_EQ(parse("").next, nullptr);
    char *name = nullptr;
    char *value = nullptr;
    size_t vlen = 0;
    int binary = 0;
    EXPECT_EQ(ldif_parse(nullptr, 5, &name, &value, &vlen, &binary), nullptr);

    // Walking a text line by line ends with NULL after the last line.
    const std::string text = "dn: a\nb: c";
    const char *pos = text.c_str();
    std::vector<std::string> names;
    // Each round hands out new buffers, which are freed before the pointers are overwritten. The
    // last line has no line feed, so its call returns the position of the terminator, and only the
    // call after that gives NULL.
    while ((pos = ldif_parse(pos, 0, &name, &value, &vlen, &binary))) {
        names.emplace_back(name);
        std::free(name);
        std::free(value);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dn", "b"}));
}

TEST(LdifParse, LengthLimitsTheText) {
    // Five characters leave "a: bc", which is parsed as a complete line.
    const Parsed p = parse("a: bcdef\nx: y\n", 5);
    ASSERT_NE(p.next, nullptr);
    EXPECT_EQ(p.value, "bc");
    // A fold beyond the length is not joined.
    const Parsed q = parse("a: b\n c\n", 5);
    EXPECT_EQ(q.value, "b");
}

// Turns file references on for each test and off afterwards, so tests outside the fixture run with
// them off. The member order matters: path is initialised from dir and content, which must exist
// by then.
class LdifFileReference : public ::testing::Test {
  protected:
    void SetUp() override { ldif_set_file_refs(1); }
    void TearDown() override { ldif_set_file_refs(0); }
    zumtest::TmpDir dir;
    // The explicit length keeps the part after the embedded NUL.
    const std::string content = std::string("sig\0nature\n", 11);
    std::string path = dir.write("value.bin", content);
};

TEST_F(LdifFileReference, ReadsLocalFiles) {
    struct Case {
        std::string text;
        std::string name;
        std::string value;
    };
    const std::string missing = dir.file("missing.bin");
    const std::vector<Case> cases = {
        {"x:< file://" + path + "\n", "x", content},
        {"x:< " + path + "\n", "x", content},
        // The path starts three characters after the colon: here it loses its "/".
        {"x:<" + path + "\n", "x", ""},
        {"sig;binary: " + path + "\n", "sig;binary", content},
        {"sig;binary: file://" + path + "\n", "sig;binary", content},
        {"x:< file://" + missing + "\n", "x", ""},
        {"sig;binary: " + missing + "\n", "sig;binary", ""},
        {"x:< " + dir.path().string() + "\n", "x", ""}, // a directory is not read
        {"x:< \n", "x", ""},
        {"x:< file://\n", "x", ""},
        {"sig;binary: \n", "sig;binary", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        ASSERT_NE(p.next, nullptr);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.binary, 1);
        EXPECT_EQ(p.value, c.value);
    }
}

TEST_F(LdifFileReference, OffByDefaultAndReadAsEmpty) {
    // Undoes what SetUp switched on. The line still parses then, but its value is empty and does
    // not show the path.
    ldif_set_file_refs(0);
    for (const std::string &text : {"x:< file://" + path + "\n", "sig;binary: " + path + "\n"}) {
        const Parsed p = parse(text);
        EXPECT_EQ(p.value, "") << text;
        EXPECT_EQ(p.binary, 1) << text;
    }
    EXPECT_EQ(ldif_set_file_refs(1), 0);
    EXPECT_EQ(parse("x:< " + path + "\n").value, content);
}

TEST_F(LdifFileReference, PathIsLimitedTo1999Characters) {
    // A path of exactly 1999 characters is read; one of 2000 is not.
    std::string at_limit = dir.path().string() + "/";
    // Builds the length from directories because a single file name is commonly limited to 255
    // bytes. Each round adds 151 characters and the loop stops at 1799 or more, at most 1949,
    // which leaves 50 to 200 characters for the file name.
    std::string sub;
    while (at_limit.size() + sub.size() + 200 < 1999) sub += std::string(150, 'd') + "/";
    std::filesystem::create_directories(at_limit + sub);
    std::string file_name(1999 - at_limit.size() - sub.size(), 'f');
    const std::string long_path = at_limit + sub + file_name;
    ASSERT_EQ(long_path.size(), 1999u);
    {
        std::ofstream out(long_path);
        out << "ok";
    }
    EXPECT_EQ(parse("x:< " + long_path + "\n").value, "ok");
    EXPECT_EQ(parse("x:< file://" + long_path + "\n").value, "ok");

    const std::string too_long = at_limit + sub + file_name + "g";
    {
        std::ofstream out(too_long);
        out << "no";
    }
    // Shows that the empty value below comes from the length of the path and not from a missing
    // file.
    ASSERT_TRUE(std::filesystem::exists(too_long));
    const Parsed p = parse("x:< " + too_long + "\n");
    ASSERT_NE(p.next, nullptr);
    EXPECT_EQ(p.value, "");
}

} // namespace
