/*
 * Pins down the text that ldif_write and ldif_fwrite produce: which values stay plain after one
 * colon, which turn into Base64 after two, where long lines fold and which calls are refused.
 * write_line turns one call into a std::string, lines_of cuts that text up for measuring, and
 * read_back parses it again with ldif_entry_get_attr, so folds are checked by length and by round
 * trip. ldif_write appends at a running length, so a chain of calls passes on the returned buffer
 * and the same len. The caller frees that buffer with std::free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ldif/ldif.h"

namespace {

// The default vlen of SIZE_MAX is a marker for the whole value, so this helper cannot pass
// SIZE_MAX on to ldif_write as a real length. Using value.size() rather than strlen keeps embedded
// zero bytes in binary cases.
std::string write_line(const char *name, const std::string &value, int mode,
                       size_t vlen = SIZE_MAX) {
    size_t len = 0;
    char *buf = ldif_write(nullptr, &len, name, value.c_str(),
                           vlen == SIZE_MAX ? value.size() : vlen, mode);
    EXPECT_NE(buf, nullptr);
    if (!buf) return "<null>";
    std::string out(buf, len);
    // The length leaves out the terminator, yet the buffer must still end in one so that callers
    // can treat it as a C string.
    EXPECT_EQ(buf[len], '\0');
    std::free(buf);
    return out;
}

// A line feed ends a line rather than separating two, so "a: b\n" gives one entry and no empty
// last one. Text without a final line feed still yields its tail.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return out;
}

// The length is cast only when a value came back, so a failed lookup yields "<null>" and a test
// failure instead of a bogus size. The value is a heap copy that has to be freed here.
std::string read_back(const std::string &text, const char *name) {
    char *value = nullptr;
    const long len = ldif_entry_get_attr(text.c_str(), 0, name, &value, 1);
    EXPECT_NE(value, nullptr);
    std::string out = value ? std::string(value, static_cast<size_t>(len)) : "<null>";
    std::free(value);
    return out;
}

// A null or empty name writes the blank line that ends a record and ignores the value. The length
// runs on over the three calls: 1, then 1 + 5 for "a: b\n", then 1 more, which makes 7. The second
// call passes 0 as the value length and still writes "b", because text modes read up to the
// terminator.
TEST(LdifWrite, NoNameAppendsOneLineFeed) {
    size_t len = 0;
    char *buf = ldif_write(nullptr, &len, nullptr, "ignored", 7, LDIF_PLAIN);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 1u);
    EXPECT_STREQ(buf, "\n");
    buf = ldif_write(buf, &len, "a", "b", 0, LDIF_PLAIN);
    ASSERT_NE(buf, nullptr);
    buf = ldif_write(buf, &len, "", nullptr, 0, LDIF_UTF8);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 7u);
    EXPECT_STREQ(buf, "\na: b\n\n");
    std::free(buf);
}

TEST(LdifWrite, ChoosesTheForm) {
    struct Case {
        const char *label;
        const char *name;
        std::string value;
        int mode;
        std::string line;
    };
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9fe" would be one escape too large for a char. Other values in the table are
    // split for the same reason.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                             "e";
    // A leading space, colon or angle bracket forces Base64, while the same characters further in
    // do not: " x" is the bytes 20 78 and becomes IHg=. A name with ";binary" announces a value
    // that is Base64 already, so AAEC passes through unchanged behind "sig::". In mode 1 the value
    // is raw bytes, and 00 01 02 encodes to the same AAEC.
    const std::vector<Case> cases = {
        {"plain", "a", "b c", LDIF_PLAIN, "a: b c\n"},
        {"empty", "a", "", LDIF_PLAIN, "a: \n"},
        {"colons inside", "a", "x: y:", LDIF_PLAIN, "a: x: y:\n"},
        {"trailing space", "a", "x ", LDIF_PLAIN, "a: x \n"},
        {"leading space", "a", " x", LDIF_UTF8, "a:: IHg=\n"},
        {"leading colon", "a", ":x", LDIF_UTF8, "a:: Ong=\n"},
        {"leading angle", "a", "<x", LDIF_UTF8, "a:: PHg=\n"},
        {"line feed", "a", "x\ny", LDIF_UTF8, "a:: eAp5\n"},
        {"carriage return", "a", "x\ry", LDIF_UTF8, "a:: eA15\n"},
        {"utf-8 in mode 2", "d", utf8, LDIF_UTF8, "d: " + utf8 + "\n"},
        {"utf-8 in mode 0", "d", utf8, LDIF_PLAIN, "d:: R3LDvMOfZQ==\n"},
        // Mode 2 is text for people: plain only as printable UTF-8.
        {"latin-1 in mode 2", "d", "Caf\xe9", LDIF_UTF8, "d:: Q2Fm6Q==\n"},
        {"cut utf-8 in mode 2", "d", "\xc3", LDIF_UTF8, "d:: ww==\n"},
        {"escape sequence in mode 2", "d", "\x1b[31mred\x1b[0m", LDIF_UTF8,
         "d:: G1szMW1yZWQbWzBt\n"},
        {"tab in mode 2", "d", "a\tb", LDIF_UTF8, "d:: YQli\n"},
        {"c1 control in mode 2", "d",
         "x\xc2\x9b"
         "2J",
         LDIF_UTF8, "d:: eMKbMko=\n"},
        {"bidi override in mode 2", "d",
         "\xe2\x80\xae"
         "abc",
         LDIF_UTF8, "d:: 4oCuYWJj\n"},
        {"backslash in mode 2", "d", "a\\x1b", LDIF_UTF8, "d: a\\x1b\n"},
        // Stored records keep the safe characters of LDIF itself plain.
        {"escape in mode 0", "d", "a\x1b", LDIF_PLAIN, "d: a\x1b\n"},
        {"other modes are plain", "d", utf8, 7, "d:: R3LDvMOfZQ==\n"},
        {"binary", "sig", std::string("\0\1\2", 3), LDIF_BINARY, "sig:: AAEC\n"},
        {"binary text", "a", "foo", LDIF_BINARY, "a:: Zm9v\n"},
        {"binary empty", "a", "", LDIF_BINARY, "a:: \n"},
        {"binary name takes Base64 text", "sig;binary", "AAEC", LDIF_UTF8, "sig:: AAEC\n"},
        {"binary name in mode 0", "sig;binary", "AAEC", LDIF_PLAIN, "sig:: AAEC\n"},
        {"binary name with a trigger", "sig;binary", " x", LDIF_UTF8, "sig:: IHg=\n"},
        {"binary name in mode 1", "sig;binary", std::string("\0\1\2", 3), LDIF_BINARY,
         "sig:: AAEC\n"},
        {"name cut at the first semicolon", "sig;lang-en;binary", "AAEC", LDIF_UTF8,
         "sig:: AAEC\n"},
        {"other options stay", "cn;lang-en", "x", LDIF_UTF8, "cn;lang-en: x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(write_line(c.name, c.value, c.mode), c.line);
    }
}

// Binary mode trusts the length and not a terminator: 3 of "foobar" encodes just "foo", which is
// Zm9v. A null value with a length above zero is refused, and len stays as it was.
TEST(LdifWrite, BinaryModeUsesTheGivenLength) {
    EXPECT_EQ(write_line("a", "foobar", LDIF_BINARY, 3), "a:: Zm9v\n");
    size_t len = 0;
    EXPECT_EQ(ldif_write(nullptr, &len, "a", nullptr, 3, LDIF_BINARY), nullptr);
    EXPECT_EQ(len, 0u);
}

// In a text mode a null value counts as the empty string, so the attribute is still written, with
// nothing after its separator.
TEST(LdifWrite, NullValueIsEmptyText) {
    size_t len = 0;
    char *buf = ldif_write(nullptr, &len, "a", nullptr, 0, LDIF_UTF8);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf, "a: \n");
    std::free(buf);
}

// The expected lengths leave out the line feed but count the space that leads a continuation, so a
// full continuation of 77 carries 76 value characters.
struct FoldCase {
    const char *label;
    std::string name;
    std::string value;
    int mode;
    std::vector<size_t> line_lengths;
};

// A line holds at most 77 characters, name and separator included. With "a: " taking 3, a value of
// 74 fits exactly, and the 75th character moves to a second line of length 2.
TEST(LdifWrite, FoldsLongLines) {
    const std::string v200(200, 'x');
    const std::vector<FoldCase> cases = {
        {"fits exactly", "a", std::string(74, 'x'), LDIF_PLAIN, {77}},
        {"one over", "a", std::string(75, 'x'), LDIF_PLAIN, {77, 2}},
        // 17 + 60, then 76 + 64 value characters behind one space each.
        {"200 under a 15-character name", "ezukDescription", v200, LDIF_PLAIN, {77, 77, 65}},
        {"continuations of 76", "a", std::string(74 + 76 * 2, 'x'), LDIF_PLAIN, {77, 77, 77}},
        // 400 Base64 characters: 65 on the first line, then 4 * 76 + 31.
        {"base64", "ezukValue", std::string(300, '\n'), LDIF_PLAIN, {77, 77, 77, 77, 77, 32}},
        // The first line's share counts ";binary": 77 - 21 - 3 = 53 characters.
        {"binary name", "ezukRsaSigData;binary", std::string(200, 'Q'), LDIF_UTF8, {70, 77, 72}},
        {"binary bytes", "ezukRsaSigData", std::string(150, '\x7f'), LDIF_BINARY, {77, 77, 65}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = write_line(c.name.c_str(), c.value, c.mode);
        const auto lines = lines_of(text);
        std::vector<size_t> lengths;
        for (const auto &l : lines) lengths.push_back(l.size());
        EXPECT_EQ(lengths, c.line_lengths);
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i][0], ' ');
            // The values in the table contain no spaces, so a second space here could only come
            // from the folding and would end up in the value when read back.
            EXPECT_NE(lines[i][1], ' ') << "only one space leads a continuation";
        }
        ASSERT_EQ(text.back(), '\n');
        const std::string read_name = c.name.substr(0, c.name.find(';'));
        // Names with ";binary" are left out of the round trip: their value is Base64 text, and the
        // reader decodes what follows a double colon, so it would return the bytes instead of
        // c.value.
        if (c.name.find(";binary") == std::string::npos) {
            EXPECT_EQ(read_back(text, read_name.c_str()), c.value);
        }
    }
}

// The double spaces make a fold land on a space that belongs to the value. After 60 + 76 + 76 =
// 212 characters the next line starts with the two spaces behind "word27", so it opens with three,
// of which the reader may drop only the first.
TEST(LdifWrite, FoldedValueWithSpacesReadsBack) {
    std::string value;
    for (int i = 0; i < 40; ++i) value += "word" + std::to_string(i) + "  ";
    value += "end";
    const std::string text = write_line("ezukDescription", value, LDIF_UTF8);
    for (const auto &l : lines_of(text)) EXPECT_LE(l.size(), 77u);
    EXPECT_EQ(read_back(text, "ezukDescription"), value);
}

// Name and separator must fit on the first line together, as only the value may fold. A name of 75
// plus ": " fills all 77, but with ":: " it would need 78 and is refused; a name of 76 is too long
// even for the plain form.
TEST(LdifWrite, LongNames) {
    const std::string n73(73, 'n'), n74(74, 'n'), n75(75, 'n'), n76(76, 'n');
    struct Case {
        const char *label;
        std::string name;
        std::string value;
        std::vector<size_t> line_lengths; // empty: refused
    };
    const std::vector<Case> cases = {
        {"73 with a long value", n73, std::string(10, 'x'), {77, 9}},
        {"74 fits unfolded", n74, "x", {77}},
        {"74 with a long value", n74, std::string(10, 'x'), {77, 10}},
        // No room on the first line: the value starts on the continuation.
        {"75 with a long value", n75, "xy", {77, 3}},
        {"75 refused for Base64", n75, " x", {}},
        {"76 refused", n76, "x", {}},
        {"100 refused", std::string(100, 'n'), "x", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        size_t len = 0;
        char *buf = ldif_write(nullptr, &len, c.name.c_str(), c.value.c_str(), 0, LDIF_UTF8);
        if (c.line_lengths.empty()) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(len, 0u);
            continue;
        }
        ASSERT_NE(buf, nullptr);
        const std::string text(buf, len);
        std::free(buf);
        std::vector<size_t> lengths;
        for (const auto &l : lines_of(text)) lengths.push_back(l.size());
        EXPECT_EQ(lengths, c.line_lengths);
        EXPECT_EQ(read_back(text, c.name.c_str()), c.value);
    }
}

// A refused append returns null without freeing or changing the buffer passed in. The result is
// therefore compared and not assigned to buf, which would lose the only pointer to the earlier
// text.
TEST(LdifWrite, FailureLeavesTheBufferAlone) {
    size_t len = 0;
    char *buf = ldif_write(nullptr, &len, "a", "b", 0, LDIF_PLAIN);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(ldif_write(buf, &len, std::string(90, 'n').c_str(), "x", 0, LDIF_PLAIN), nullptr);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ(buf, "a: b\n");
    std::free(buf);
    EXPECT_EQ(ldif_write(nullptr, nullptr, "a", "b", 0, LDIF_PLAIN), nullptr);
}

// The value is a single byte, so the call has to fail on the size alone, before it reads any data.
// It calls ldif_write directly because write_line would take SIZE_MAX as its marker and encode one
// byte.
TEST(LdifWrite, Base64BufferThatCannotBeHad) {
    size_t len = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif_write(nullptr, &len, "a", "x", SIZE_MAX, LDIF_BINARY), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to allocate base64 buffer\n");
    EXPECT_EQ(len, 0u);
}

// The return value is the number of bytes written, folds and line feeds included. For 100
// characters under "d" that is 77 + 1 for the first line and 28 for the rest: a space, 26
// characters and a line feed. A refused name returns 0 and must leave no trace in the file.
TEST(LdifFwrite, WritesOneLine) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    const std::string long_value(100, 'z');
    EXPECT_EQ(ldif_fwrite(fp, "dn", "a=1", 0, LDIF_UTF8), 8u);
    EXPECT_EQ(ldif_fwrite(fp, "d", long_value.c_str(), 0, LDIF_PLAIN), 77u + 1 + 28);
    EXPECT_EQ(ldif_fwrite(fp, "b", "\x01\x02", 2, LDIF_BINARY), 9u);
    EXPECT_EQ(ldif_fwrite(fp, nullptr, nullptr, 0, LDIF_PLAIN), 1u);
    EXPECT_EQ(ldif_fwrite(fp, std::string(80, 'n').c_str(), "x", 0, LDIF_PLAIN), 0u);
    // C requires a repositioning call between writing to a stream and reading from it.
    std::rewind(fp);
    std::string got;
    for (int c; (c = std::fgetc(fp)) != EOF;) got += static_cast<char>(c);
    std::fclose(fp);
    EXPECT_EQ(got, "dn: a=1\nd: " + long_value.substr(0, 74) + "\n " + long_value.substr(74) +
                       "\nb:: AQI=\n\n");
    EXPECT_EQ(ldif_fwrite(nullptr, "a", "b", 0, LDIF_PLAIN), 0u);
}

} // namespace
