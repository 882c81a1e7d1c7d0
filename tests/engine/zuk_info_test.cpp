// Parsing, copying and releasing package records.
#include "engine/zuk_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zum.h"
#include "ldif/ldif.h"
#include "support/log_capture.h"
#include "zuk_info_testutil.h"

namespace {

using zuitest::owned_info;
using zumtest::log_capture;
using zumtest::log_line;

using lines = std::vector<std::pair<std::string, std::string>>;
// A value to set, or nullopt to drop every line of the attribute.
using edits = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The text of one entry: base lines with edits applied (an edit of an attribute the base
// lacks appends it).
std::string ldif(const lines &base, const edits &changes = {}) {
    // The edits go into a copy, so the shared base lists stay as they are for the other tests.
    lines out = base;
    for (const auto &[key, value] : changes) {
        if (!value) {
            // Drops all lines of the attribute: one edit removes the three ezukDependency lines of
            // kDesc.
            std::erase_if(out, [&](const auto &l) { return l.first == key; });
            continue;
        }
        // Only the first line with this key gets the new value. An edit of ezukUpdateTime in kInst
        // therefore leaves the second update time in place.
        auto it =
            std::find_if(out.begin(), out.end(), [&](const auto &l) { return l.first == key; });
        if (it != out.end())
            it->second = *value;
        else
            out.emplace_back(key, *value);
    }
    // An empty value is written as "key:" without a trailing space. A key that itself ends in a
    // colon comes out with two, which is how LDIF marks a Base64 value.
    std::string text;
    for (const auto &[key, value] : out)
        text += key + ":" + (value.empty() ? "" : " " + value) + "\n";
    return text;
}

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Signature bytes 00 01 02 ff as an LDIF Base64 value.
const lines kDesc = {
    {"dn", "ezukName=foo,dc=zum"},
    {"ezumVersion", "1.0"},
    {"ezukName", "foo"},
    {"ezukVariant", "gtk"},
    {"ezukVersion", "1.2.3"},
    {"ezukArchitecture", "x86_64"},
    {"ezukCreator", "Jane Doe <jane@example.org>"},
    {"ezukDescription", "A test package: with colons"},
    {"ezukDependency", "libc"},
    {"ezukDependency", "zlib"},
    {"ezukDependency", "libfoo"},
    {"ezukDataSize", "123456"},
    {"ezukFileSize", "7890"},
    {"ezukFileHash", kHash},
    {"ezukAbsoluteURI", "http://example.org/pkgs/foo.zuk"},
    {"ezukRelativeURI", "pkgs/foo.zuk"},
    {"ezukRsaSigSubj", "/C=XX/O=Example/CN=Test Signer"},
    {"ezukRsaSigData:", "AAEC/w=="},
    {"ezukRsaSha256SigData:", "/u0AQg=="},
};

// Holds two update times to show that the attribute may repeat, and type D together with the head
// that this type requires.
const lines kInst = {
    {"dn", "ezukName=foo,dc=zum"},    {"ezukInstallTime", "1700000000"},
    {"ezukUpdateTime", "1700000100"}, {"ezukUpdateTime", "1700000200"},
    {"ezukInstallType", "D"},         {"ezukInstallHead", "bar"},
};

// Puts the result in an owner at once. A rejected text gives an empty owner, which the tests check
// before they read any field. The label "foo" appears in the log lines they expect.
owned_info parse(int kind, const std::string &desc, const char *inst = nullptr) {
    return owned_info(zuk_info_parse("foo", kind, desc.c_str(), inst));
}

// Accepts a null array, which is how a record without dependencies looks, and otherwise reads up
// to the null pointer at the end.
std::vector<std::string> deps_of(const zuk_info &zui) {
    std::vector<std::string> out;
    for (char **d = zui.depends; d && *d; ++d) out.emplace_back(*d);
    return out;
}

// The array is ended by a 0 and not by a count, so a stored time of 0 would cut the result short
// here.
std::vector<int64_t> updates_of(const zuk_info &zui) {
    std::vector<int64_t> out;
    for (int64_t *t = zui.update_times; t && *t; ++t) out.push_back(*t);
    return out;
}

// Copies by length because the signature is binary and may contain zero bytes. A null pointer with
// length 0 gives an empty vector.
std::vector<unsigned char> sig_of(const zuk_info &zui) {
    return std::vector<unsigned char>(zui.sig_data, zui.sig_data + zui.sig_len);
}

std::vector<unsigned char> sha256_sig_of(const zuk_info &zui) {
    return std::vector<unsigned char>(zui.sig_sha256_data,
                                      zui.sig_sha256_data + zui.sig_sha256_len);
}

// Both signatures include a zero byte, so code that treated them as C strings would lose data and
// fail the comparison.
const std::vector<unsigned char> kSigBytes = {0x00, 0x01, 0x02, 0xff};
const std::vector<unsigned char> kSha256SigBytes = {0xfe, 0xed, 0x00, 0x42};

// The catalogue kind is the one that also takes the file size and both URIs from the description.
TEST(ZukInfoParse, CatalogueEntryReadsEveryAttribute) {
    log_capture log;
    owned_info zui = parse(ZUK_KIND_CATALOGUE, ldif(kDesc));
    ASSERT_TRUE(zui);
    EXPECT_STREQ(zui->name, "foo");
    EXPECT_STREQ(zui->variant, "gtk");
    EXPECT_STREQ(zui->version, "1.2.3");
    EXPECT_STREQ(zui->creator, "Jane Doe <jane@example.org>");
    EXPECT_EQ(zui->arch, ZUM_ARCH_X86_64);
    EXPECT_STREQ(zui->description, "A test package: with colons");
    EXPECT_EQ(deps_of(*zui), (std::vector<std::string>{"libc", "zlib", "libfoo"}));
    EXPECT_EQ(zui->data_size, 123456);
    EXPECT_EQ(zui->file_size, 7890);
    // kHash is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(zui->file_hash, kHash);
    EXPECT_STREQ(zui->abs_uri, "http://example.org/pkgs/foo.zuk");
    EXPECT_STREQ(zui->rel_uri, "pkgs/foo.zuk");
    EXPECT_STREQ(zui->sig_subj, "/C=XX/O=Example/CN=Test Signer");
    EXPECT_EQ(sig_of(*zui), kSigBytes);
    EXPECT_EQ(sha256_sig_of(*zui), kSha256SigBytes);
    // Parsing stores the signatures but passes no verdict on them.
    EXPECT_EQ(zui->sig_status, ZUS_UNCHECKED);
    // The description carries no installation data, so these fields must keep their zero and null
    // values.
    EXPECT_EQ(zui->install_time, 0);
    EXPECT_EQ(zui->install_type, '\0');
    EXPECT_EQ(zui->install_head, nullptr);
    EXPECT_EQ(zui->update_times, nullptr);
    EXPECT_EQ(zui->attached, nullptr);
    // The catalogue kind does not look at the format version, and logs nothing.
    EXPECT_TRUE(log.messages().empty());
}

TEST(ZukInfoParse, PackageFileSkipsCatalogueAttributes) {
    log_capture log;
    // The version is raised to 2.0 to show that this format is accepted as well; the debug line
    // gives it as 2.
    owned_info zui = parse(ZUK_KIND_FILE, ldif(kDesc, {{"ezumVersion", "2.0"}}));
    ASSERT_TRUE(zui);
    EXPECT_STREQ(zui->name, "foo");
    EXPECT_EQ(zui->file_hash, kHash);
    EXPECT_EQ(sig_of(*zui), kSigBytes);
    EXPECT_EQ(sha256_sig_of(*zui), kSha256SigBytes);
    // The text does contain a file size of 7890 and both URIs. Zero and null show that they are
    // passed over for this kind, not that they were absent.
    EXPECT_EQ(zui->file_size, 0);
    EXPECT_EQ(zui->abs_uri, nullptr);
    EXPECT_EQ(zui->rel_uri, nullptr);
    EXPECT_EQ(log.messages(), (std::vector<log_line>{{"DEBUG", "foo: Package format: 2"}}));
}

TEST(ZukInfoParse, InstalledPackageReadsTheInstallationText) {
    log_capture log;
    // Kept in a variable so that the text outlives the call that receives its c_str().
    const std::string inst = ldif(kInst);
    owned_info zui = parse(ZUK_KIND_INSTALLED, ldif(kDesc), inst.c_str());
    ASSERT_TRUE(zui);
    EXPECT_STREQ(zui->name, "foo");
    EXPECT_EQ(zui->install_time, 1700000000);
    EXPECT_EQ(updates_of(*zui), (std::vector<int64_t>{1700000100, 1700000200}));
    // Checks the end mark itself: two times are stored in slots 0 and 1, and slot 2 must hold the
    // 0 that updates_of stops at.
    EXPECT_EQ(zui->update_times[2], 0);
    EXPECT_EQ(zui->install_type, 'D');
    EXPECT_STREQ(zui->install_head, "bar");
    // The description gives 7890 here too, but an installed package does not take it over.
    EXPECT_EQ(zui->file_size, 0);
    EXPECT_EQ(zui->abs_uri, nullptr);
    EXPECT_EQ(log.messages(), (std::vector<log_line>{{"DEBUG", "foo: Package format: 1"}}));
}

TEST(ZukInfoParse, UserInstalledPackageNeedsNoHead) {
    // Type X is valid without a head, unlike type D, whose missing head is among the rejections.
    // Both update lines are dropped as well.
    const std::string inst = ldif(kInst, {{"ezukInstallType", "X"},
                                          {"ezukInstallHead", std::nullopt},
                                          {"ezukUpdateTime", std::nullopt}});
    owned_info zui = parse(ZUK_KIND_INSTALLED, ldif(kDesc), inst.c_str());
    ASSERT_TRUE(zui);
    EXPECT_EQ(zui->install_type, 'X');
    EXPECT_EQ(zui->install_head, nullptr);
    // Without update times the pointer is null, not an array holding only the end mark.
    EXPECT_EQ(zui->update_times, nullptr);
}

TEST(ZukInfoParse, OptionalAttributesMayBeAbsent) {
    // What is left is the minimum a catalogue entry needs: name, version, architecture and
    // description. The architecture is changed to "any" to cover that value too.
    const std::string desc = ldif(kDesc, {{"ezukVariant", std::nullopt},
                                          {"ezukCreator", std::nullopt},
                                          {"ezukDependency", std::nullopt},
                                          {"ezukDataSize", std::nullopt},
                                          {"ezukFileSize", std::nullopt},
                                          {"ezukFileHash", std::nullopt},
                                          {"ezukAbsoluteURI", std::nullopt},
                                          {"ezukRelativeURI", std::nullopt},
                                          {"ezukRsaSigSubj", std::nullopt},
                                          {"ezukRsaSigData:", std::nullopt},
                                          {"ezukRsaSha256SigData:", std::nullopt},
                                          {"ezukArchitecture", "any"}});
    owned_info zui = parse(ZUK_KIND_CATALOGUE, desc);
    ASSERT_TRUE(zui);
    EXPECT_EQ(zui->arch, ZUM_ARCH_ANY);
    EXPECT_EQ(zui->variant, nullptr);
    EXPECT_EQ(zui->creator, nullptr);
    EXPECT_EQ(zui->depends, nullptr);
    EXPECT_EQ(zui->data_size, 0);
    EXPECT_EQ(zui->file_size, 0);
    EXPECT_EQ(zui->file_hash, nullptr);
    EXPECT_EQ(zui->abs_uri, nullptr);
    EXPECT_EQ(zui->sig_subj, nullptr);
    EXPECT_EQ(zui->sig_data, nullptr);
    // A null signature must come with length 0, since readers such as sig_of rely on the length
    // alone.
    EXPECT_EQ(zui->sig_len, 0u);
    EXPECT_EQ(zui->sig_sha256_data, nullptr);
    EXPECT_EQ(zui->sig_sha256_len, 0u);
}

TEST(ZukInfoParse, EmptyVariantIsTheDefault) {
    // The line reads "ezukVariant:" with nothing after it and must give the same null as a missing
    // line.
    owned_info zui = parse(ZUK_KIND_CATALOGUE, ldif(kDesc, {{"ezukVariant", ""}}));
    ASSERT_TRUE(zui);
    EXPECT_EQ(zui->variant, nullptr);
}

TEST(ZukInfoParse, AttributeNamesIgnoreCaseAndTheFirstLineCounts) {
    // Written by hand because the ldif helper treats keys as case-sensitive. The second name and
    // the second description differ from the first ones, so a parser that took the last line would
    // be noticed.
    const std::string desc = "dn: x\nEZUKNAME: foo\nezukname: other\nEzukVersion: 1\n"
                             "ezukarchitecture: mips\nezukdescription: first\n"
                             "ezukDescription: second\n";
    owned_info zui = parse(ZUK_KIND_CATALOGUE, desc);
    ASSERT_TRUE(zui);
    EXPECT_STREQ(zui->name, "foo");
    EXPECT_EQ(zui->arch, ZUM_ARCH_MIPS);
    EXPECT_STREQ(zui->description, "first");
}

TEST(ZukInfoParse, OnlyTheFirstEntryOfTheTextCounts) {
    // The blank line ends the first entry, which has lost its description. Taking the one from the
    // second entry would make the parse succeed, so the expected null shows that the search stops
    // at the blank line.
    const std::string desc = ldif(kDesc, {{"ezukDescription", std::nullopt}}) +
                             "\ndn: y\nezukDescription: in the second entry\n";
    EXPECT_FALSE(parse(ZUK_KIND_CATALOGUE, desc));
}

TEST(ZukInfoParse, FoldedAndBase64ValuesAreUnwrapped) {
    // "editor" in Base64 is ZWRpdG9y.
    const std::string desc = ldif(kDesc, {{"ezukDescription", std::nullopt},
                                          {"ezukCreator", std::nullopt},
                                          {"ezukCreator:", "ZWRpdG9y"}}) +
                             "ezukDescription: A long text\n continued\n";
    owned_info zui = parse(ZUK_KIND_CATALOGUE, desc);
    ASSERT_TRUE(zui);
    // Unfolding removes the line break and exactly one space. That space was the only one between
    // the words, so "text" and "continued" run together.
    EXPECT_STREQ(zui->description, "A long textcontinued");
    EXPECT_STREQ(zui->creator, "editor");
}

TEST(ZukInfoParse, ManyDependenciesKeepTheirOrder) {
    std::string desc = ldif(kDesc, {{"ezukDependency", std::nullopt}});
    std::vector<std::string> want;
    // With 5000 values a wrong growth step of the array, or a lost or swapped entry, would show in
    // the comparison.
    for (int i = 0; i < 5000; ++i) {
        want.push_back("dep" + std::to_string(i));
        desc += "ezukDependency: " + want.back() + "\n";
    }
    owned_info zui = parse(ZUK_KIND_CATALOGUE, desc);
    ASSERT_TRUE(zui);
    EXPECT_EQ(deps_of(*zui), want);
}

// The dependency array holds what ldif_entry_get_attr gives for n = 1, 2, ...
TEST(ZukInfoParse, DependenciesAreTheEntrysValuesInOrder) {
    // Ends in a line break without a blank line, so each tail below continues the same entry and
    // supplies all of its dependencies.
    const std::string head = ldif(kDesc, {{"ezukDependency", std::nullopt}});
    // The tails cover the places where counting could go astray: a line with no name, the end of
    // the entry, a blank line followed by a line of one space, CR LF endings with a comment line,
    // invalid Base64, a name without colon or value, a folded value, and the attribute name inside
    // a dn.
    const std::vector<std::string> tails = {
        "ezukDependency: a\n: odd line\nezukDependency: b\n",
        "ezukDependency: a\n\nezukDependency: after the entry\n",
        "ezukDependency: a\n\n \nezukDependency: after a folded empty line\n",
        "ezukDependency: a\r\nEZUKDEPENDENCY: b\r\n#comment\nezukDependency:: Yw==\n",
        "ezukDependency: a\nezukDependency:: !!\nezukDependency: after bad Base64\n",
        "ezukDependency\nezukDependency:\nezukDependency: fo\n ld\n",
        "dn: ezukDependency=x\nezukDependency: z\n",
    };
    for (const auto &tail : tails) {
        const std::string desc = head + tail;
        std::vector<std::string> want;
        // The expected list comes from the LDIF functions themselves, so the test demands
        // agreement with them and not one particular reading of the odd lines.
        const int n = ldif_entry_count_attr(desc.c_str(), 0, "ezukDependency");
        // Values are numbered from 1, so the loop includes n.
        for (int i = 1; i <= n; ++i) {
            char *v = nullptr;
            ldif_entry_get_attr(desc.c_str(), 0, "ezukDependency", &v, i);
            // Needed before the next line, which would build a string from a null pointer.
            ASSERT_NE(v, nullptr);
            want.emplace_back(v);
            // Each value is a separate allocation that the caller must free.
            std::free(v);
        }
        owned_info zui = parse(ZUK_KIND_CATALOGUE, desc);
        ASSERT_TRUE(zui) << tail;
        EXPECT_EQ(deps_of(*zui), want) << tail;
        // Guards against an empty comparison: if the LDIF functions found nothing, two empty lists
        // would agree and prove nothing.
        EXPECT_FALSE(want.empty()) << tail;
    }
}

// Sizes have no rejection of their own: a value that is not a decimal number reads as 0.
struct size_case {
    const char *text;
    int64_t want;
};

// GoogleTest finds this function through the type's namespace and uses it to show the text of a
// failing case instead of the raw bytes of the struct.
void PrintTo(const size_case &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class ZukInfoSizes : public testing::TestWithParam<size_case> {};

// Each text is used for both sizes, so the two attributes have to follow the same rules.
TEST_P(ZukInfoSizes, DataAndFileSize) {
    const auto &c = GetParam();
    owned_info zui = parse(ZUK_KIND_CATALOGUE,
                           ldif(kDesc, {{"ezukDataSize", c.text}, {"ezukFileSize", c.text}}));
    // An unreadable size must not reject the record; it only turns into 0.
    ASSERT_TRUE(zui);
    EXPECT_EQ(zui->data_size, c.want);
    EXPECT_EQ(zui->file_size, c.want);
}

// Spaces or tabs around the number and a single sign are accepted. The limits of int64_t are read
// exactly, while one above the maximum gives 0 and is not clamped. Trailing letters, hexadecimal,
// a second sign or an inner space also give 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ZukInfoSizes,
    testing::Values(size_case{"42", 42}, size_case{"  42\t", 42}, size_case{"+42", 42},
                    size_case{"-5", -5}, size_case{"9223372036854775807", INT64_MAX},
                    size_case{"-9223372036854775808", INT64_MIN},
                    size_case{"9223372036854775808", 0}, size_case{"99999999999999999999999999", 0},
                    size_case{"12abc", 0}, size_case{"0x10", 0}, size_case{"", 0},
                    size_case{"+-3", 0}, size_case{"1 2", 0}, size_case{"abc", 0}));

// Unlike the sizes, times that are not numbers reject the record, as the rejection table shows.
// Here the valid edge values pass: a negative one, one with spaces around it and the largest.
TEST(ZukInfoParse, InstallTimeAcceptsAnySigned64BitNumber) {
    for (const auto &[text, want] : std::vector<std::pair<std::string, int64_t>>{
             {"-1", -1}, {" 7 ", 7}, {"9223372036854775807", INT64_MAX}}) {
        const std::string inst = ldif(kInst, {{"ezukInstallTime", text}, {"ezukUpdateTime", text}});
        owned_info zui = parse(ZUK_KIND_INSTALLED, ldif(kDesc), inst.c_str());
        ASSERT_TRUE(zui) << text;
        EXPECT_EQ(zui->install_time, want);
        // Only slot 0 is checked because the edit changes just the first update line; the second
        // keeps its value from kInst.
        EXPECT_EQ(zui->update_times[0], want);
    }
}

// A call that must return null, with the log it leaves behind.
struct rejection {
    const char *what;
    int kind;
    std::string desc;
    std::optional<std::string> inst; // nullopt: no installation text
    // Holds level and text of all messages in order. An empty list stands for a rejection without
    // any message.
    std::vector<log_line> log;
};

// Logged once the format of an installed package or a package file has been accepted. In a row's
// log it shows that the failure came after that check.
const log_line kFormat1 = {"DEBUG", "foo: Package format: 1"};

// Each row spoils one thing in a text that would otherwise parse, so its log can be traced to that
// one cause.
std::vector<rejection> rejections() {
    const std::string desc = ldif(kDesc);
    const std::string inst = ldif(kInst);
    // Shortens the rows that change only the installation text.
    auto inst_with = [&](const edits &e) { return ldif(kInst, e); };
    // A missing name, version or description gives no message of its own, while the other causes
    // name themselves. Rows of kind 1 lack the format line because that kind does not look at the
    // format. A number followed by junk, such as "1700000000s", is refused whole and not read up
    // to the letter. Install types are case-sensitive: "x" fails where "X" is valid.
    return {
        {"kind 3 without format",
         3,
         ldif(kDesc, {{"ezumVersion", std::nullopt}}),
         std::nullopt,
         {{"INFO", "zuk_info_parse: Unspecified package format"}}},
        {"kind 2 without format",
         2,
         ldif(kDesc, {{"ezumVersion", std::nullopt}}),
         inst,
         {{"INFO", "zuk_info_parse: Unspecified package format"}}},
        {"format 3.0",
         3,
         ldif(kDesc, {{"ezumVersion", "3.0"}}),
         std::nullopt,
         {{"INFO", "zuk_info_parse: Unknown package format 3.0"}}},
        {"format 1",
         3,
         ldif(kDesc, {{"ezumVersion", "1"}}),
         std::nullopt,
         {{"INFO", "zuk_info_parse: Unknown package format 1"}}},
        {"no name", 3, ldif(kDesc, {{"ezukName", std::nullopt}}), std::nullopt, {kFormat1}},
        {"no version", 1, ldif(kDesc, {{"ezukVersion", std::nullopt}}), std::nullopt, {}},
        {"no architecture",
         3,
         ldif(kDesc, {{"ezukArchitecture", std::nullopt}}),
         std::nullopt,
         {kFormat1, {"INFO", "zuk_info_parse: Unspecified architecture\n"}}},
        {"sparc",
         1,
         ldif(kDesc, {{"ezukArchitecture", "sparc"}}),
         std::nullopt,
         {{"INFO", "zuk_info_parse: Unsupported architecture: sparc\n"}}},
        {"architecture in capitals",
         1,
         ldif(kDesc, {{"ezukArchitecture", "X86_64"}}),
         std::nullopt,
         {{"INFO", "zuk_info_parse: Unsupported architecture: X86_64\n"}}},
        {"no description", 1, ldif(kDesc, {{"ezukDescription", std::nullopt}}), std::nullopt, {}},
        {"no installation text",
         2,
         desc,
         std::nullopt,
         {kFormat1, {"ERROR", "zuk_info_parse: No install info found, package is corrupt"}}},
        {"empty installation text",
         2,
         desc,
         "",
         {kFormat1, {"ERROR", "zuk_info_parse: No install info found, package is corrupt"}}},
        {"no install time",
         2,
         desc,
         inst_with({{"ezukInstallTime", std::nullopt}}),
         {kFormat1, {"ERROR", "zuk_info_parse: No install time found, package is corrupt"}}},
        {"install time not a number",
         2,
         desc,
         inst_with({{"ezukInstallTime", "yesterday"}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse install time"}}},
        {"install time with junk",
         2,
         desc,
         inst_with({{"ezukInstallTime", "1700000000s"}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse install time"}}},
        {"install time too big",
         2,
         desc,
         inst_with({{"ezukInstallTime", "99999999999999999999"}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse install time"}}},
        {"empty install time",
         2,
         desc,
         inst_with({{"ezukInstallTime", ""}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse install time"}}},
        {"update time not a number",
         2,
         desc,
         inst + "ezukUpdateTime: later\n",
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse update time"}}},
        {"no install type",
         2,
         desc,
         inst_with({{"ezukInstallType", std::nullopt}}),
         {kFormat1, {"ERROR", "zuk_info_parse: No install type found, package is corrupt"}}},
        {"empty install type",
         2,
         desc,
         inst_with({{"ezukInstallType", ""}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Failed to parse install type"}}},
        {"type D without head",
         2,
         desc,
         inst_with({{"ezukInstallHead", std::nullopt}}),
         {kFormat1, {"ERROR", "zuk_info_parse: No install head found, package is corrupt"}}},
        {"type Q",
         2,
         desc,
         inst_with({{"ezukInstallType", "Q"}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Invalid install type: Q"}}},
        {"type x",
         2,
         desc,
         inst_with({{"ezukInstallType", "x"}}),
         {kFormat1, {"ERROR", "zuk_info_parse: Invalid install type: x"}}},
    };
}

TEST(ZukInfoParse, RejectionsReturnNullWithTheirMessage) {
    for (const auto &c : rejections()) {
        log_capture log;
        // Calls the function directly to keep nullopt and "" apart: the first passes null, the
        // second an empty text. Both must end in the same "No install info" message.
        owned_info zui(
            zuk_info_parse("foo", c.kind, c.desc.c_str(), c.inst ? c.inst->c_str() : nullptr));
        EXPECT_FALSE(zui) << c.what;
        EXPECT_EQ(log.messages(), c.log) << c.what;
    }
}

TEST(ZukInfoParse, FormatVersionMattersOnlyForInstalledAndFileKinds) {
    // One text for both kinds: the unknown format 3.0 stops the package file and leaves the
    // catalogue entry unaffected.
    const std::string desc = ldif(kDesc, {{"ezumVersion", "3.0"}});
    EXPECT_FALSE(parse(ZUK_KIND_FILE, desc));
    EXPECT_TRUE(parse(ZUK_KIND_CATALOGUE, desc));
}

TEST(ZukInfoParse, MeaninglessArgumentsGiveNull) {
    EXPECT_FALSE(zuk_info_parse("foo", ZUK_KIND_CATALOGUE, nullptr, nullptr));
    // The valid kinds are 1 to 3, so 0 and 4 are the nearest values outside on either side.
    EXPECT_FALSE(zuk_info_parse("foo", 0, ldif(kDesc).c_str(), nullptr));
    EXPECT_FALSE(zuk_info_parse("foo", 4, ldif(kDesc).c_str(), nullptr));
    // A NULL label only shows in the debug line.
    owned_info zui(zuk_info_parse(nullptr, ZUK_KIND_FILE, ldif(kDesc).c_str(), nullptr));
    EXPECT_TRUE(zui);
}

TEST(ZukInfoParse, BinaryAndHostileTextsDoNotBreakIt) {
    // None of these texts holds a complete description, so null is the right answer for every
    // kind. In the fifth one the blank lines end the entry after the name, so its version does not
    // count.
    const std::vector<std::string> texts = {
        std::string("\x01\x02\xff\xfe:\x80 ::\n\n::\n", 12),
        "ezukName:: !!!!\n",
        "ezukName::\n",
        ":\n:\n:\n",
        "ezukName: a\n\n\n\nezukVersion: 1\n",
        std::string(100000, '\n'),
    };
    for (int kind = 1; kind <= 3; ++kind)
        for (const auto &t : texts) {
            // The same text also serves as the installation text.
            owned_info zui(zuk_info_parse("x", kind, t.c_str(), t.c_str()));
            EXPECT_FALSE(zui) << kind;
        }
    // A huge junk line after a good description is one more attribute, without value.
    const std::string tail = ldif(kDesc) + std::string(100000, 'x');
    owned_info zui(zuk_info_parse("x", ZUK_KIND_FILE, tail.c_str(), nullptr));
    ASSERT_TRUE(zui);
    EXPECT_STREQ(zui->name, "foo");
}

// Fills every field before copying, since a field left null could not show whether it was copied
// or shared.
TEST(ZukInfoCopy, IsDeepAndIndependent) {
    const std::string inst = ldif(kInst);
    owned_info orig = parse(ZUK_KIND_INSTALLED, ldif(kDesc), inst.c_str());
    ASSERT_TRUE(orig);
    // Differs from the status that parsing sets, so a copy that merely started afresh would be
    // noticed.
    orig->sig_status = ZUS_UNTRUSTED;
    // Parsing an installed package leaves the file size and the URIs unset, so they are filled in
    // by hand. The strings come from strdup because the record will free them.
    orig->file_size = 77;
    orig->abs_uri = strdup("http://example.org/foo.zuk");
    orig->rel_uri = strdup("foo.zuk");
    // Set only to show that the copy does not take it over.
    orig->attached = ekva_new(4, EKVA_DUPS);
    ASSERT_NE(orig->attached, nullptr);

    owned_info copy(zuk_info_copy(orig.get()));
    ASSERT_TRUE(copy);
    // No pointer is shared with the original.
    for (auto field : {&zuk_info::name, &zuk_info::variant, &zuk_info::version, &zuk_info::creator,
                       &zuk_info::description, &zuk_info::file_hash, &zuk_info::abs_uri,
                       &zuk_info::rel_uri, &zuk_info::install_head, &zuk_info::sig_subj})
        EXPECT_NE(copy.get()->*field, orig.get()->*field);
    EXPECT_NE(copy->depends, orig->depends);
    // Comparing the arrays alone is not enough: a new array could still hold the original's string
    // pointers.
    EXPECT_NE(copy->depends[0], orig->depends[0]);
    EXPECT_NE(copy->update_times, orig->update_times);
    EXPECT_NE(copy->sig_data, orig->sig_data);
    EXPECT_NE(copy->sig_sha256_data, orig->sig_sha256_data);
    // The attached record is the exception to the deep copy; the copy begins without one.
    EXPECT_EQ(copy->attached, nullptr);

    orig.reset(); // under the sanitizer a shared pointer shows as a use after free below
    EXPECT_STREQ(copy->name, "foo");
    EXPECT_STREQ(copy->variant, "gtk");
    EXPECT_STREQ(copy->version, "1.2.3");
    EXPECT_STREQ(copy->creator, "Jane Doe <jane@example.org>");
    EXPECT_STREQ(copy->description, "A test package: with colons");
    EXPECT_EQ(deps_of(*copy), (std::vector<std::string>{"libc", "zlib", "libfoo"}));
    EXPECT_EQ(copy->arch, ZUM_ARCH_X86_64);
    EXPECT_EQ(copy->data_size, 123456);
    EXPECT_EQ(copy->file_size, 77);
    EXPECT_EQ(copy->file_hash, kHash);
    EXPECT_STREQ(copy->abs_uri, "http://example.org/foo.zuk");
    EXPECT_STREQ(copy->rel_uri, "foo.zuk");
    EXPECT_EQ(copy->install_time, 1700000000);
    EXPECT_EQ(copy->install_type, 'D');
    EXPECT_STREQ(copy->install_head, "bar");
    EXPECT_EQ(updates_of(*copy), (std::vector<int64_t>{1700000100, 1700000200}));
    EXPECT_STREQ(copy->sig_subj, "/C=XX/O=Example/CN=Test Signer");
    EXPECT_EQ(sig_of(*copy), kSigBytes);
    EXPECT_EQ(sha256_sig_of(*copy), kSha256SigBytes);
    EXPECT_EQ(copy->sig_status, ZUS_UNTRUSTED);
}

// Null fields must stay null in the copy and lengths must stay 0, with no empty arrays put in
// their place.
TEST(ZukInfoCopy, SparseRecordAndNull) {
    owned_info orig = zuitest::make_record("bare", "1");
    owned_info copy(zuk_info_copy(orig.get()));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->name, "bare");
    EXPECT_EQ(copy->variant, nullptr);
    EXPECT_EQ(copy->depends, nullptr);
    EXPECT_EQ(copy->update_times, nullptr);
    EXPECT_EQ(copy->sig_data, nullptr);
    EXPECT_EQ(copy->sig_len, 0u);
    EXPECT_EQ(copy->sig_sha256_data, nullptr);
    EXPECT_EQ(copy->sig_sha256_len, 0u);
    EXPECT_EQ(zuk_info_copy(nullptr), nullptr);
}

TEST(ZukInfoFree, ReleasesRecordsAndLists) {
    // Both release functions must accept null and do nothing.
    zuk_info_free(nullptr);
    zum_zui_list_free(nullptr);
    // Two records and the null slot that ends the list.
    auto **list = static_cast<zuk_info **>(std::calloc(3, sizeof(zuk_info *)));
    ASSERT_NE(list, nullptr);
    // release() gives up the owner's claim. Without it the record would be freed twice, once by
    // the owner and once with the list.
    list[0] = parse(ZUK_KIND_CATALOGUE, ldif(kDesc)).release();
    list[1] = zuitest::make_record("b", "2").release();
    // Gives one record an attached record, so that releasing the list has to cover this field as
    // well.
    list[1]->attached = ekva_new(2, EKVA_DUPS);
    zum_zui_list_free(list); // the leak checker tells whether everything went
}

} // namespace
