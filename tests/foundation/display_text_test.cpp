#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "foundation/display_text.h"

namespace {

// Checks the functions that make text fit for a terminal: display_text, display_lines,
// display_message and is_printable_utf8. Control characters, malformed UTF-8 and invisible
// direction or line marks come out as \x and two hex digits per byte, while printable UTF-8 passes
// through. display_text also doubles a backslash where it could be misread, so its output can be
// turned back into the input, which unescape does here. The other two writers differ from it in
// how they treat line feeds and backslashes.
struct Case {
    const char *label;
    std::string text;
    std::string shown;
};

TEST(DisplayText, EscapesWhatATerminalWouldObey) {
    // Some literals are split in two because a hex escape in C++ takes as many hex digits as
    // follow: "\x9b2J" in one piece would read the 2 as part of the escape. The text with a NUL
    // inside needs its length given, or the string would end at the NUL.
    const std::vector<Case> cases = {
        {"plain ascii", "a text editor", "a text editor"},
        {"empty", "", ""},
        {"utf-8 stays", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"title change", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"line feed, tab, return", "a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
        {"other c0 and del", std::string("\x01\x08\x0b\x0c\x1f\x7f", 6),
         "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
        {"nul inside", std::string("a\0b", 3), "a\\x00b"},
        {"c1 csi in utf-8",
         "x\xc2\x9b"
         "2J",
         "x\\xc2\\x9b2J"},
        {"c1 next to printable latin-1", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        {"bidi override",
         "abc\xe2\x80\xae"
         "fed",
         "abc\\xe2\\x80\\xaefed"},
        {"bidi isolate", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\xe2\\x80\\xa8b"},
        {"lone high byte",
         "a\xff"
         "b",
         "a\\xffb"},
        {"latin-1 byte", "Caf\xe9", "Caf\\xe9"},
        {"cut sequence", "x\xe2\x82", "x\\xe2\\x82"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"continuation alone", "\x80", "\\x80"},
        {"backslash alone stays", "C:\\dir\\file", "C:\\dir\\file"},
        {"backslash at the end stays", "a\\", "a\\"},
        {"backslash before x doubles", "\\x1b", "\\\\x1b"},
        {"backslash before other letters stays", "\\n\\t\\r", "\\n\\t\\r"},
        {"two backslashes", "a\\\\b", "a\\\\\\b"},
        {"backslash before an escape", "\\\x1b", "\\\\\\x1b"},
        {"backslash before utf-8 stays", "\\\xc3\xa9", "\\\xc3\xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(zu::display_text(c.text), c.shown);
    }
}

// The shown form reads back to the bytes it came from.
std::string unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash in last place has nothing to escape and stands for itself.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        if (s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i + 1] == 'x' && i + 3 < s.size() &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            // For \x1b the two digits "1b" give 27. Skipping 3 here plus the loop's own step
            // passes all four characters.
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            // Just the backslash is taken, and the next character gets its own turn. Thus three
            // backslashes and a b read as one pair, then a lone backslash, then b, giving two
            // backslashes and b.
            out += '\\';
        }
    }
    return out;
}

TEST(DisplayText, ReadsBackUnambiguously) {
    // The texts mix real control bytes with the same escapes spelled out, since "\\x1b" and "\x1b"
    // must not end up with the same shown form.
    const std::vector<std::string> texts = {
        "\\x1b",      "\x1b",       "\\\x1b",    "\\\\",         "\\\\x", "a\\",
        "\\n\n",      "\\\\\\\xff", "C:\\dir",   "\\xzz",        "x\\x4", "\\\\\\",
        "\\\xc2\x9b", "tab\\\tend", "\\\\n\\\n", "Caf\xc3\xa9\\"};
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        const std::string shown = zu::display_text(t);
        EXPECT_EQ(unescape(shown), t) << shown;
        // The bytes are read as unsigned, because with a signed char the bytes of UTF-8 would be
        // negative and fail the comparison with 0x20.
        for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << shown;
    }
}

TEST(DisplayText, LinesKeepTheirLineFeeds) {
    EXPECT_EQ(zu::display_lines("Name: a\nDescription: \x1b[2J\n"),
              "Name: a\nDescription: \\x1b[2J\n");
    EXPECT_EQ(zu::display_lines("tab\there\n\nend\\"), "tab\\x09here\n\nend\\");
    EXPECT_EQ(zu::display_lines(""), "");
    EXPECT_EQ(zu::display_lines("\n"), "\n");
    // A line feed passes, but the carriage return before it is escaped, as it could move the
    // cursor back over the line.
    EXPECT_EQ(zu::display_lines("x\r\n"), "x\\x0d\n");
}

TEST(DisplayText, MessagesLeaveBackslashesAlone) {
    // The spelled-out \x1b in the first line is four ordinary characters and stays single, where
    // display_text would double its backslash. The real escape byte and the stray 0xff are still
    // escaped.
    EXPECT_EQ(zu::display_message("Refusing data/\\x1b[2Jclear\n\x1b[2J\xff"),
              "Refusing data/\\x1b[2Jclear\n\\x1b[2J\\xff");
    EXPECT_EQ(zu::display_message("a\\\\b \\"), "a\\\\b \\");
}

TEST(DisplayText, PrintableUtf8) {
    struct Check {
        std::string text;
        bool printable;
    };
    // The backslash counts as printable although display_text may double it. "\xc2\x85" is
    // well-formed UTF-8 but encodes a control character, so it does not.
    const std::vector<Check> checks = {
        {"", true},
        {"plain", true},
        {"Caf\xc3\xa9", true},
        {"back\\slash", true},
        {"a\nb", false},
        {"\t", false},
        {"\x1b[m", false},
        {"\x7f", false},
        {"\xc2\x85", false},
        {"\xe2\x80\xae", false},
        {"Caf\xe9", false},
        {"\xc3", false},
        {"\xf0\x9f\x98\x80", true},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zu::is_printable_utf8(c.text), c.printable);
    }
}

} // namespace
