/*
 * Checks the conversion between LDIF text and ekva records in both directions: text to one record,
 * text to a null-terminated list of records, and a record back to text. Expected records are
 * written as key and value pairs, so that order and repeated keys count in the comparison. A value
 * that stands in Base64 in the text stays encoded in the record, under its name with ";binary"
 * added, and the writer turns that suffix back into "::". The round trips at the end rest on this
 * pairing. Each test frees the records and lists it gets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ekva.h"
#include "ldif/base64.h"
#include "ldif/ldif.h"
#include "support/tmpdir.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a record after its header.
Entries entries_of(ekva *rec) {
    Entries out;
    // Slot 0 is the header and a null pointer ends the record. An absent value is shown as
    // "<null>" so that it can't pass for an empty one.
    for (ekva_entry **e = rec + 1; *e; ++e)
        out.emplace_back((*e)->key, (*e)->value ? (*e)->value : "<null>");
    return out;
}

// Builds a record in the mode ldif2ekva uses, where a repeated key is added beside the earlier one
// and doesn't replace it. The caller frees it.
ekva *record(const Entries &entries) {
    ekva *rec = ekva_new(4, EKVA_DUPS);
    for (const auto &[k, v] : entries) EXPECT_GT(ekva_addval(&rec, k.c_str(), v.c_str(), 0), 0);
    return rec;
}

// The buffer is made as large as the macro asks for and then cut to the length the encoder
// reports, so that comparisons see the text alone.
std::string base64(const std::string &bytes) {
    std::string out(LUTIL_BASE64_ENCODE_LEN(bytes.size()), '\0');
    const int n = lutil_b64_ntop(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 bytes.size(), out.data(), out.size());
    out.resize(static_cast<size_t>(n));
    return out;
}

// Takes over the text the writer allocated and frees it. A null result fails the test but is
// carried on as an empty string, so callers can compare it without a check.
std::string to_ldif(ekva *rec) {
    char *text = ekva2ldif(rec);
    EXPECT_NE(text, nullptr);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// One entry with the forms the reader treats specially: a folded line, a repeated key, a Base64
// value and a comment. The version line and the empty line come before the entry itself.
const std::string package_text = "version: 1\n"
                                 "\n"
                                 "dn: ezukName=foo,ou=pkgs\n"
                                 "objectClass: ezukPackage\n"
                                 "ezukName: foo\n"
                                 "ezukDescription: A long text\n"
                                 " continued\n"
                                 "ezukDependency: bar\n"
                                 "ezukDependency: baz\n"
                                 "ezukRsaSigData:: AAEC\n"
                                 "# a comment\n";

TEST(Ldif2Ekva, RecordOfAnEntry) {
    // Drops "version: 1\n" (11 characters) and the empty line after it, so the text begins at the
    // dn.
    const std::string entry = package_text.substr(12);
    ekva *rec = ldif2ekva(entry.c_str(), 0);
    ASSERT_NE(rec, nullptr);
    int cap = 0, mode = 0;
    // The header's key carries the capacity and the mode. The duplicates mode is what lets both
    // ezukDependency lines stay.
    ASSERT_EQ(_ekva_parse_header(rec[0]->key, &cap, &mode), 1);
    EXPECT_EQ(mode, EKVA_DUPS);
    EXPECT_EQ(cap, 50);
    // Unfolding removes the line break and one space and puts nothing in their place, hence
    // "textcontinued". The comment line isn't dropped: it becomes an entry whose key and value are
    // both "#".
    EXPECT_EQ(entries_of(rec), (Entries{{"dn", "ezukName=foo,ou=pkgs"},
                                        {"objectClass", "ezukPackage"},
                                        {"ezukName", "foo"},
                                        {"ezukDescription", "A long textcontinued"},
                                        {"ezukDependency", "bar"},
                                        {"ezukDependency", "baz"},
                                        {"ezukRsaSigData;binary", "AAEC"},
                                        {"#", "#"}}));
    ekva_free(rec);
}

TEST(Ldif2Ekva, LinesOfTheWholeText) {
    struct Case {
        const char *label;
        std::string text;
        Entries entries;
    };
    // The character after the colon is passed over whatever it is, so "ezukName:foo" loses its f.
    // A line that can't be parsed ends the record but keeps what was read before it: with b
    // broken, a stays and c is never reached.
    const std::vector<Case> cases = {
        {"empty lines are passed over", "a: 1\n\nb: 2\n\n", {{"a", "1"}, {"b", "2"}}},
        {"bad line ends the record", "a: 1\nb:: !!\nc: 3\n", {{"a", "1"}}},
        {"no space after colon", "ezukName:foo\n", {{"ezukName", "oo"}}},
        {"colon at the end", "a:\n", {{"a", ""}}},
        {"line without colon", "lonely\n", {{"lonely", ""}}},
        {"crlf", "a: 1\r\nb: 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"base64 text value", "a:: Zm9v\n", {{"a;binary", "Zm9v"}}},
        {"repeated keys stay", "a: 1\nA: 2\na: 3\n", {{"a", "1"}, {"A", "2"}, {"a", "3"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ekva *rec = ldif2ekva(c.text.c_str(), 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(entries_of(rec), c.entries);
        ekva_free(rec);
    }
}

// The first line with its line feed is exactly 5 characters, so b lies outside the limit. The
// other tests pass 0, which reads up to the terminating null.
TEST(Ldif2Ekva, LengthLimitsTheText) {
    ekva *rec = ldif2ekva("a: 1\nb: 2\n", 5);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(entries_of(rec), (Entries{{"a", "1"}}));
    ekva_free(rec);
}

TEST(Ldif2Ekva, EntryOfManyLines) {
    constexpr int count = 20000;
    std::string text = "dn: big\n";
    for (int i = 0; i < count; ++i) text += "ezukFile: /usr/share/f" + std::to_string(i) + "\n";
    ekva *rec = ldif2ekva(text.c_str(), static_cast<long>(text.size()));
    ASSERT_NE(rec, nullptr);
    // The count takes in the dn line but not the header: 20000 files and one dn make 20001.
    EXPECT_EQ(ekva_nument(rec), count + 1);
    // Repeated keys are numbered from 0, so the last file has index 19999.
    EXPECT_STREQ(ekva_getone(rec, "ezukFile", count - 1), "/usr/share/f19999");
    ekva_free(rec);
}

// A bad line later on just ends the record, but with nothing read before it there is no record at
// all: the result is null and a message goes to stderr. Empty text counts as the same failure.
TEST(Ldif2Ekva, FirstLineMustParse) {
    for (const std::string text : {"a:: !!\nb: 2\n", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ldif2ekva(text.c_str(), 0), nullptr) << text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ldif2ekva: failed to parse ldif buffer\n");
    }
    EXPECT_EQ(ldif2ekva(nullptr, 3), nullptr);
}

TEST(Ldif2Ekva, FileValuesBecomeBinaryEntries) {
    zumtest::TmpDir dir;
    // The length is given because the content has a null byte in it, where a plain C string would
    // end.
    const std::string content = std::string("\x01\x02\x00\xff", 4);
    const std::string path = dir.write("v.bin", content);
    const std::string text = "dn: a\n"
                             "ref:< file://" +
                             path +
                             "\n"
                             "note;binary: " +
                             path +
                             "\n"
                             "gone:< " +
                             dir.file("none") + "\n";
    // The switch isn't tied to a record and outlasts the call, so it is turned off again before
    // the first assertion that could leave the test early.
    ldif_set_file_refs(1);
    ekva *rec = ldif2ekva(text.c_str(), 0);
    ldif_set_file_refs(0);
    ASSERT_NE(rec, nullptr);
    // The binary suffix is appended to the name as read, so a ";binary" name gets it twice.
    EXPECT_EQ(entries_of(rec), (Entries{{"dn", "a"},
                                        {"ref;binary", base64(content)},
                                        {"note;binary;binary", base64(content)},
                                        {"gone;binary", ""}}));
    ekva_free(rec);
}

TEST(Ldif2EkvaList, RecordsOfEveryEntry) {
    const std::string text = package_text + "\n"
                                            "dn: ezukName=bar\n"
                                            "objectClass: other\n"
                                            "ezukName: bar\n"
                                            "\n\n"
                                            "dn: ezukName=baz\n"
                                            "ezukName: baz\n"
                                            "\n"
                                            "dn: ezukName=up\n"
                                            "objectClass: EZUKPACKAGE\n"
                                            "ezukName: up\n";
    struct Case {
        const char *filter;
        std::vector<std::string> names;
    };
    // An entry with no objectClass passes every filter, which is why baz is in each row. Class
    // names are compared with case, so EZUKPACKAGE doesn't match ezukPackage and up is found only
    // without a filter.
    const std::vector<Case> cases = {
        {nullptr, {"foo", "bar", "baz", "up"}},
        {"ezukPackage", {"foo", "baz"}},
        {"other", {"bar", "baz"}},
        {"none", {"baz"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter ? c.filter : "no filter");
        ekva **list = nullptr;
        ASSERT_EQ(ldif2ekva_list(&list, text.c_str(), c.filter), static_cast<int>(c.names.size()));
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names;
        for (ekva **r = list; *r; ++r) names.emplace_back(ekva_getval(*r, "ezukName"));
        EXPECT_EQ(names, c.names);
        ekva_list_free(list);
    }
}

// The return value is the number of records added by that call, not the length of the list: the
// second call gives 1 although the list then holds 3. An entry without a dn isn't counted as a
// record.
TEST(Ldif2EkvaList, AppendsToAList) {
    ekva **list = nullptr;
    ASSERT_EQ(ldif2ekva_list(&list, "dn: a\nn: 1\n\ndn: b\nn: 2\n", nullptr), 2);
    ASSERT_EQ(ldif2ekva_list(&list, "dn: c\nn: 3\n", nullptr), 1);
    std::vector<std::string> dns;
    for (ekva **r = list; *r; ++r) dns.emplace_back(ekva_getval(*r, "dn"));
    EXPECT_EQ(dns, (std::vector<std::string>{"a", "b", "c"}));
    // Nothing found leaves the list as it was.
    EXPECT_EQ(ldif2ekva_list(&list, "a: b\n", nullptr), 0);
    EXPECT_EQ(ldif2ekva_list(&list, "", nullptr), 0);
    size_t n = 0;
    while (list[n]) ++n;
    EXPECT_EQ(n, 3u);
    ekva_list_free(list);
}

// A null list stays null when no record is found, so a caller must go by the count or check the
// pointer before walking it. Null text and a null list pointer also give 0.
TEST(Ldif2EkvaList, NothingFoundLeavesTheListNull) {
    ekva **list = nullptr;
    EXPECT_EQ(ldif2ekva_list(&list, "version: 1\n\n# only\n", nullptr), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ldif2ekva_list(&list, "dn: a\nobjectClass: x\n", "y"), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ldif2ekva_list(&list, nullptr, nullptr), 0);
    EXPECT_EQ(ldif2ekva_list(nullptr, "dn: a\n", nullptr), 0);
}

// The first line isn't valid Base64, so this entry fails as it would in ldif2ekva, with the same
// message. Reading goes on with the next entry, and the failed one leaves no gap in the list.
TEST(Ldif2EkvaList, BadEntryIsLeftOut) {
    ekva **list = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ldif2ekva_list(&list, "dn:: !!!!\n\ndn: good\n", nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ldif2ekva: failed to parse ldif buffer\n");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(ekva_getval(list[0], "dn"), "good");
    ekva_list_free(list);
}

TEST(Ldif2EkvaList, LargeCatalogue) {
    constexpr int count = 50000;
    // The fold in each description is followed by two spaces: the first marks the continuation and
    // is removed, the second remains as the gap between "long" and "enough".
    std::string text = "version: 1\n\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "dn: ezukName=pkg" + n +
                ",ou=catalogue\nobjectClass: ezukPackage\n"
                "ezukName: pkg" +
                n + "\nezukVersion: 1." + n +
                "\nezukDescription: A package of the catalogue with a description that is"
                " long\n  enough to be folded\n\n";
    }
    ekva **list = nullptr;
    ASSERT_EQ(ldif2ekva_list(&list, text.c_str(), "ezukPackage"), count);
    EXPECT_STREQ(ekva_getval(list[0], "ezukName"), "pkg0");
    EXPECT_STREQ(ekva_getval(list[count - 1], "ezukVersion"), "1.49999");
    EXPECT_STREQ(ekva_getval(list[count / 2], "ezukDescription"),
                 "A package of the catalogue with a description that is long enough to be "
                 "folded");
    EXPECT_EQ(list[count], nullptr);
    ekva_list_free(list);
}

TEST(Ekva2Ldif, DnFirstThenEntries) {
    struct Case {
        const char *label;
        Entries entries;
        std::string text;
    };
    // The dn is looked up without regard to case, but only a key spelled exactly "dn" is left out
    // of the entries that follow. So "DN" is written twice, and a second "dn" is lost. A leading
    // space would be taken for the separator, so " x" goes out as "IHg=".
    const std::vector<Case> cases = {
        {"dn moves first",
         {{"ezukName", "foo"}, {"dn", "ezukName=foo,ou=pkgs"}, {"objectClass", "ezukPackage"}},
         "dn: ezukName=foo,ou=pkgs\nezukName: foo\nobjectClass: ezukPackage\n"},
        {"no dn", {{"a", "1"}, {"b", "2"}}, "a: 1\nb: 2\n"},
        {"dn found without case, only exact dn skipped",
         {{"DN", "x"}, {"a", "1"}},
         "dn: x\nDN: x\na: 1\n"},
        {"second exact dn skipped too", {{"dn", "x"}, {"dn", "y"}}, "dn: x\n"},
        {"binary attribute",
         {{"dn", "a"}, {"ezukRsaSigData;binary", "AAEC"}},
         "dn: a\nezukRsaSigData:: AAEC\n"},
        {"utf-8 stays plain",
         {{"d", "Gr\xc3\xbc\xc3\x9f"
                "e"}},
         "d: Gr\xc3\xbc\xc3\x9f"
         "e\n"},
        {"leading space in base64", {{"d", " x"}}, "d:: IHg=\n"},
        {"comment entry", {{"#", "#"}}, "#: #\n"},
        {"empty key left out", {{"", "v"}, {"a", "1"}}, "a: 1\n"},
        {"empty record", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ekva *rec = record(c.entries);
        EXPECT_EQ(to_ldif(rec), c.text);
        ekva_free(rec);
    }
    // No record gives no text, unlike an empty record, which gives an empty string.
    EXPECT_EQ(ekva2ldif(nullptr), nullptr);
}

// Absent and empty values look the same in the text, so the difference doesn't survive a round
// trip.
TEST(Ekva2Ldif, AbsentValueIsWrittenEmpty) {
    ekva *rec = ekva_new(4, EKVA_DUPS);
    ASSERT_GT(ekva_addval(&rec, "a", nullptr, 0), 0);
    EXPECT_EQ(to_ldif(rec), "a: \n");
    ekva_free(rec);
}

TEST(Ekva2Ldif, SignatureRoundTrip) {
    const std::string text = "dn: a\nezukRsaSigData:: " + base64("\x10\x20\x30") + "\n";
    ekva *rec = ldif2ekva(text.c_str(), 0);
    ASSERT_NE(rec, nullptr);
    // The record holds the encoded form: bytes 10 20 30 (hex) are "ECAw". The writer must copy it
    // as it stands, since encoding it again would change the signature.
    EXPECT_STREQ(ekva_getval(rec, "ezukRsaSigData;binary"), "ECAw");
    EXPECT_EQ(to_ldif(rec), text);
    ekva_free(rec);
}

// Values that go through ekva -> LDIF -> reading. Values written in Base64 come back
// decoded from the text, and as "<name>;binary" entries in a record.
TEST(Ekva2Ldif, ValuesRoundTrip) {
    struct Case {
        const char *label;
        std::string key;
        std::string value;
        // Whether the writer has to choose Base64 for the value, which also decides the name it
        // comes back under.
        bool base64;
    };
    // Length alone doesn't call for Base64: long plain text is folded. Line breaks, control
    // characters, bytes that aren't UTF-8 and a leading space, colon or angle bracket do. The last
    // case ends in a byte that starts a UTF-8 sequence and has nothing after it.
    const std::vector<Case> cases = {
        {"plain", "ezukName", "foo", false},
        {"utf-8", "ezukDescription",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac",
         false},
        {"leading spaces", "ezukDescription", "  indented", true},
        {"line feeds", "ezukDescription", "one\ntwo\n", true},
        {"crlf", "ezukDescription", "one\r\ntwo", true},
        {"leading colon", "ezukNote", ":x", true},
        {"leading angle", "ezukNote", "<x", true},
        {"colons inside", "ezukNote", "a: b: c", false},
        {"200 characters", "ezukDescription", std::string(200, 'x') + "end", false},
        {"200 characters utf-8", "ezukDescription",
         std::string(100, 'a') + "\xc3\xa9" + std::string(100, 'b'), false},
        {"long with line feeds", "ezukDescription",
         std::string(150, 'p') + "\n" + std::string(150, 'q'), true},
        {"empty", "ezukNote", "", false},
        {"escape sequences", "ezukDescription", "\x1b]0;title\x07\x1b[2J", true},
        {"not utf-8", "ezukDescription", "Caf\xe9 \xff\xfe", true},
        {"long, not utf-8", "ezukDescription", std::string(120, 'a') + "\xc3", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ekva *rec = record({{"dn", "ezukName=foo"}, {c.key, c.value}});
        const std::string text = to_ldif(rec);
        ekva_free(rec);

        size_t start = 0;
        // Every line, the last one too, must end in a line feed and be no longer than the limit,
        // not counting that line feed.
        while (start < text.size()) {
            const size_t lf = text.find('\n', start);
            ASSERT_NE(lf, std::string::npos);
            EXPECT_LE(lf - start, static_cast<size_t>(LDIF_LINE_MAX));
            start = lf + 1;
        }

        char *value = nullptr;
        const long len = ldif_entry_get_attr(text.c_str(), 0, c.key.c_str(), &value, 1);
        ASSERT_NE(value, nullptr);
        // The value comes back decoded, with its length as the return value.
        EXPECT_EQ(std::string(value, static_cast<size_t>(len)), c.value);
        std::free(value);

        ekva *back = ldif2ekva(text.c_str(), 0);
        ASSERT_NE(back, nullptr);
        const Entries want =
            c.base64 ? Entries{{"dn", "ezukName=foo"}, {c.key + ";binary", base64(c.value)}}
                     : Entries{{"dn", "ezukName=foo"}, {c.key, c.value}};
        EXPECT_EQ(entries_of(back), want);
        // The record form writes the same value again (folded by its own name).
        const std::string again = to_ldif(back);
        char *value2 = nullptr;
        // Looked up without ";binary", since the writer has turned the suffix back into "::". A
        // value encoded twice would come out here as Base64 text.
        const long len2 = ldif_entry_get_attr(again.c_str(), 0, c.key.c_str(), &value2, 1);
        ASSERT_NE(value2, nullptr);
        EXPECT_EQ(std::string(value2, static_cast<size_t>(len2)), c.value);
        std::free(value2);
        ekva_free(back);
    }
}

} // namespace
