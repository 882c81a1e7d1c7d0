/*
 * Tests how LDIF text is cut into entries and how attributes are looked up inside one entry.
 * Entries come either from memory, where ldif_get_entry joins folded lines, or from a stream,
 * where ldif_fget_entry keeps them folded. In both, an entry starts at a "dn:" line with something
 * after the colon and ends at an empty line, and an empty line met earlier ends the call with no
 * entry. The lookup tests then count and fetch values by name, ignoring case. Returned entries and
 * values belong to the caller, who releases them with free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ldif/ldif.h"

namespace {

// Every entry ldif_get_entry finds in text, with NULL entries as "<none>".
std::vector<std::string> split(const std::string &text, long len = 0) {
    std::vector<std::string> out;
    const char *pos = text.c_str();
    // A len of zero or less takes the whole text, the same convention as a length of 0 in the LDIF
    // calls.
    const char *end = text.c_str() + (len > 0 ? len : static_cast<long>(text.size()));
    while (pos && pos < end) {
        // The invalid pointer and the -1 prove that the call sets both results itself, even when
        // it finds no entry.
        char *entry = reinterpret_cast<char *>(1);
        long entry_len = -1;
        const char *next = ldif_get_entry(pos, end - pos, &entry, &entry_len);
        if (entry) {
            // The reported length must equal the distance to the first NUL, so the entry is
            // terminated and holds no NUL of its own.
            EXPECT_EQ(static_cast<size_t>(entry_len), std::string(entry).size());
            out.emplace_back(entry, static_cast<size_t>(entry_len));
            std::free(entry);
        } else {
            EXPECT_EQ(entry_len, 0);
            out.emplace_back("<none>");
        }
        // Each call has to move forward or return NULL; otherwise this loop would not end.
        EXPECT_TRUE(next == nullptr || next > pos);
        pos = next;
    }
    return out;
}

// Shared by the memory and the stream tests. For streams the number of entries also sets how many
// calls are made.
struct SplitCase {
    const char *label;
    std::string text;
    std::vector<std::string> entries;
};

TEST(LdifGetEntry, SplitsEntries) {
    const std::vector<SplitCase> cases = {
        {"two entries", "dn: a=1\nb: c\n\ndn: a=2\nb: d\n", {"dn: a=1\nb: c\n", "dn: a=2\nb: d\n"}},
        {"version line and blank before",
         "version: 1\n\ndn: a\nb: c\n",
         {"<none>", "dn: a\nb: c\n"}},
        {"lines and comments before dn are skipped",
         "version: 1\n# note\ndn: a\nb: c\n",
         {"dn: a\nb: c\n"}},
        {"comment inside stays", "dn: a\n# note\nb: c\n", {"dn: a\n# note\nb: c\n"}},
        {"dn: alone does not start", "dn:\nx: 1\ndn: y\n", {"dn: y\n"}},
        {"dn:x starts", "dn:x\ny: 1\n", {"dn:x\ny: 1\n"}},
        {"unfolded", "dn: a\nd: long\n text\n", {"dn: a\nd: longtext\n"}},
        {"crlf", "dn: a\r\nb: c\r\n\r\ndn: b\r\n", {"dn: a\nb: c\n", "dn: b\n"}},
        {"cr inside a folded line stays", "dn: a\nb: x\r\n y\n", {"dn: a\nb: x\ry\n"}},
        {"no final line feed", "dn: a\nb: c", {"dn: a\nb: c\n"}},
        {"several blank lines", "dn: a\n\n\n\ndn: b\n", {"dn: a\n", "<none>", "<none>", "dn: b\n"}},
        {"no dn at all", "a: b\nc: d\n", {"<none>"}},
        {"case matters for dn", "DN: a\nb: c\n", {"<none>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(split(c.text), c.entries);
    }
}

TEST(LdifGetEntry, ReturnsThePositionAfterTheEntry) {
    const std::string text = "dn: a\nb: c\n\ndn: b\n";
    char *entry = nullptr;
    long entry_len = 0;
    // Length 0 means up to the terminator.
    const char *next = ldif_get_entry(text.c_str(), 0, &entry, &entry_len);
    std::free(entry);
    EXPECT_EQ(next, text.c_str() + 12);
    next = ldif_get_entry(next, 0, &entry, &entry_len);
    std::free(entry);
    EXPECT_EQ(next, text.c_str() + text.size());
    // What is left is empty.
    EXPECT_EQ(ldif_get_entry(next, 0, &entry, &entry_len), nullptr);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(ldif_get_entry(nullptr, 10, &entry, &entry_len), nullptr);
}

TEST(LdifGetEntry, LengthLimitsTheText) {
    // The first two lines are 6 + 5 = 11 characters, so the third is outside the limit although it
    // belongs to the same entry.
    EXPECT_EQ(split("dn: a\nb: c\nd: e\n", 11), std::vector<std::string>{"dn: a\nb: c\n"});
}

// Writes text to a temporary stream positioned at its start.
FILE *stream_of(const std::string &text) {
    FILE *fp = std::tmpfile();
    if (!fp) return nullptr;
    std::fwrite(text.data(), 1, text.size(), fp);
    // Switching a stream from writing to reading needs a repositioning call in between. The caller
    // gets the stream open and must close it.
    std::rewind(fp);
    return fp;
}

// Makes a fixed number of calls, because NULL does not mean the end of the stream: an empty line
// before an entry gives it as well, and a later call may still find one.
std::vector<std::string> fsplit(const std::string &text, size_t calls) {
    std::vector<std::string> out;
    FILE *fp = stream_of(text);
    EXPECT_NE(fp, nullptr);
    if (!fp) return out;
    for (size_t i = 0; i < calls; ++i) {
        char *entry = ldif_fget_entry(fp);
        out.emplace_back(entry ? entry : "<none>");
        std::free(entry);
    }
    std::fclose(fp);
    return out;
}

TEST(LdifFgetEntry, ReadsEntriesAsPhysicalLines) {
    const std::vector<SplitCase> cases = {
        {"two entries",
         "dn: a\nb: c\n\ndn: b\nx: y\n",
         {"dn: a\nb: c\n", "dn: b\nx: y\n", "<none>"}},
        {"blank before the entry ends the call",
         "version: 1\n\ndn: a\n",
         {"<none>", "dn: a\n", "<none>"}},
        {"lines before dn skipped", "version: 1\n# c\ndn: a\n", {"dn: a\n", "<none>", "<none>"}},
        {"folds stay", "dn: a\nd: long\n text\n", {"dn: a\nd: long\n text\n", "<none>", "<none>"}},
        {"crlf", "dn: a\r\nb: c\r\n\r\ndn: b\r\n", {"dn: a\nb: c\n", "dn: b\n", "<none>"}},
        {"dn: alone does not start", "dn:\ndn: y\n", {"dn: y\n", "<none>", "<none>"}},
        {"empty stream", "", {"<none>", "<none>", "<none>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fsplit(c.text, c.entries.size()), c.entries);
    }
    EXPECT_EQ(ldif_fget_entry(nullptr), nullptr);
}

TEST(LdifFgetEntry, ReadsLinesOfAnyLength) {
    const std::string value(5000, 'v');
    const auto got = fsplit("dn: a\nlong: " + value + "\nafter: x\n", 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "dn: a\nlong: " + value + "\nafter: x\n");

    char *v = nullptr;
    // The entry read from the stream is a valid input for the attribute functions, and the long
    // value comes out of it whole.
    EXPECT_EQ(ldif_entry_get_attr(got[0].c_str(), 0, "long", &v, 1), 5000);
    EXPECT_EQ(v, value);
    std::free(v);
}

TEST(LdifFgetEntry, BinaryGarbageEnds) {
    // A fixed pseudo-random byte stream with NULs, lone CRs and few line feeds.
    std::string junk;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run. The
        // byte is taken from bit 16 upwards because the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245u + 12345u;
        junk += static_cast<char>((x >> 16) & 0xff);
    }
    // The garbage stands alone, inside an entry that has already started, and in front of a proper
    // entry.
    for (const std::string &text : {junk, "dn: x\n" + junk, junk + "\n\ndn: y\n"}) {
        FILE *fp = stream_of(text);
        ASSERT_NE(fp, nullptr);
        size_t calls = 0;
        while (char *entry = ldif_fget_entry(fp)) {
            EXPECT_EQ(std::string(entry).substr(0, 3), "dn:");
            std::free(entry);
            // The bound turns a call that reads nothing into a failure instead of a hang: if each
            // call takes at least one byte, there cannot be more calls than bytes.
            ASSERT_LT(++calls, text.size());
        }
        // NULL came before the end only at an empty line; keep reading to the end.
        while (!std::feof(fp)) {
            char *entry = ldif_fget_entry(fp);
            std::free(entry);
            ASSERT_LT(++calls, text.size());
        }
        std::fclose(fp);
    }
}

// Mixes what the lookups must cope with: one name in two spellings, a folded value, Base64, a
// comment, and a second entry whose "later" must never be found.
const std::string package_entry = "dn: ezukName=foo,ou=pkgs\n"
                                  "objectClass: ezukPackage\n"
                                  "ezukName: foo\n"
                                  "ezukDependency: bar\n"
                                  "EZUKDEPENDENCY: baz\n"
                                  "ezukDescription: A long text\n"
                                  " continued\n"
                                  "ezukDependency: qux\n"
                                  "ezukRsaSigData:: AAEC\n"
                                  "# a comment\n"
                                  "\n"
                                  "dn: ezukName=other\n"
                                  "ezukDependency: later\n";

TEST(LdifEntryAttr, CountsLinesOfTheFirstEntry) {
    struct Case {
        const char *name;
        int count;
    };
    // The three hits for ezukDependency are bar, baz and qux. The dn line is not counted as an
    // attribute, whereas a comment counts under the name "#". A ";binary" suffix is part of the
    // name, so it finds nothing when the line lacks it.
    const std::vector<Case> cases = {
        {"ezukDependency", 3},
        {"EzukDependency", 3},
        {"ezukName", 1},
        {"ezukRsaSigData", 1},
        {"dn", 0},
        {"#", 1},
        {"ezukMissing", 0},
        {"ezukRsaSigData;binary", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ldif_entry_count_attr(package_entry.c_str(), 0, c.name), c.count) << c.name;
    EXPECT_EQ(ldif_entry_count_attr(nullptr, 0, "a"), 0);
    EXPECT_EQ(ldif_entry_count_attr(package_entry.c_str(), 0, nullptr), 0);
}

TEST(LdifEntryAttr, FetchesTheNthValue) {
    struct Case {
        const char *name;
        int n;
        std::optional<std::string> value;
    };
    // Positions start at 1, so 0 and negative numbers find nothing. Base64 values come back
    // decoded and may contain NUL, which is why the returned length has to be used.
    const std::vector<Case> cases = {
        {"ezukDependency", 1, "bar"},
        {"ezukDependency", 2, "baz"},
        {"ezukdependency", 3, "qux"},
        {"ezukDependency", 4, std::nullopt},
        {"ezukDependency", 0, std::nullopt},
        {"ezukDependency", -1, std::nullopt},
        {"ezukDescription", 1, "A long textcontinued"},
        {"ezukRsaSigData", 1, std::string("\0\1\2", 3)},
        {"dn", 1, std::nullopt},
        {"ezukMissing", 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.n));
        // Starts out invalid to show that a failed lookup resets the pointer to null.
        char *value = reinterpret_cast<char *>(1);
        const long len = ldif_entry_get_attr(package_entry.c_str(), 0, c.name, &value, c.n);
        if (c.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::string(value, static_cast<size_t>(len)), *c.value);
        } else {
            EXPECT_EQ(len, 0);
            EXPECT_EQ(value, nullptr);
        }
        std::free(value);
    }
}

TEST(LdifEntryAttr, OnlyTheExactNameDnIsLeftOut) {
    // Lookup ignores case, but the exclusion compares exactly: "dn" finds the DN line and skips
    // the dn line.
    const std::string entry = "dn: a\nDN: b\n";
    EXPECT_EQ(ldif_entry_count_attr(entry.c_str(), 0, "dn"), 1);
    char *value = nullptr;
    EXPECT_EQ(ldif_entry_get_attr(entry.c_str(), 0, "dn", &value, 1), 1);
    EXPECT_STREQ(value, "b");
    std::free(value);
}

TEST(LdifEntryAttr, EmptyValueIsFoundWithLengthZero) {
    char *value = nullptr;
    EXPECT_EQ(ldif_entry_get_attr("dn: a\nx:\n", 0, "x", &value, 1), 0);
    // A length of 0 is also the answer for a missing attribute; only the non-null pointer tells an
    // empty value from none.
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    std::free(value);
}

TEST(LdifEntryAttr, BadFirstLineIsReported) {
    // The first line is not valid Base64, so the whole lookup fails and the good second line is
    // not reached. The message names the function that was called.
    const std::string entry = "x:: !!!!\nx: 1\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif_entry_count_attr(entry.c_str(), 0, "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ldif_entry_count_attr: failed to parse ldif buffer\n");

    char *value = reinterpret_cast<char *>(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif_entry_get_attr(entry.c_str(), 0, "x", &value, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ldif_entry_get_attr: failed to parse ldif buffer\n");
    EXPECT_EQ(value, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif_entry_count_attr("", 0, "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ldif_entry_count_attr: failed to parse ldif buffer\n");
}

TEST(LdifEntryAttr, BadLaterLineEndsTheEntryQuietly) {
    // The bad third line stops the walk like the end of the entry would: "x: 1" counts, "x: 2" is
    // never reached, and nothing is reported because the first line parsed.
    const std::string entry = "dn: a\nx: 1\nx:: !!\nx: 2\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif_entry_count_attr(entry.c_str(), 0, "x"), 1);
    char *value = nullptr;
    EXPECT_EQ(ldif_entry_get_attr(entry.c_str(), 0, "x", &value, 2), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
