// Names in a payload that hold control characters: a line feed would split a line of the
// file index or of a hash list, an escape sequence would speak to the terminal that shows
// the log. The unpacker refuses such entries and the index refuses such packages.
#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/strlist.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::cwd_guard;

// One bad entry with the two answers it must draw: the exact line the unpacker logs, and whether
// the index turns the package down as well. The two part ways for a link target, over which only
// the unpacker refuses.
struct name_case {
    const char *label;
    raw_entry entry;
    std::string error; // the refusal, %p standing for the package file
    bool index_refuses;
};

void PrintTo(const name_case &c, std::ostream *os) {
    *os << c.label;
}

// Control bytes come back in the message as a backslash, an x and two lower-case hex digits, one
// group per byte, so U+009B (bytes c2 9b) shows as \xc2\x9b. In the symbolic link row the name is
// quoted as it stands and the target is escaped instead.
std::vector<name_case> name_cases() {
    const std::string refusing = "zum_zuf_extract: Refusing ";
    return {
        {"line_feed",
         {"data/etc/a\nb", AE_IFREG, 0644, "x"},
         refusing + "data/etc/a\\x0ab: its name holds control characters",
         true},
        {"carriage_return",
         {"data/etc/a\rb", AE_IFREG, 0644, "x"},
         refusing + "data/etc/a\\x0db: its name holds control characters",
         true},
        {"escape_sequence",
         {"data/\x1b[2Jclear", AE_IFREG, 0644, "x"},
         refusing + "data/\\x1b[2Jclear: its name holds control characters",
         true},
        {"tab",
         {"data/a\tb", AE_IFREG, 0644, "x"},
         refusing + "data/a\\x09b: its name holds control characters",
         true},
        {"delete",
         {"data/del\x7f", AE_IFREG, 0644, "x"},
         refusing + "data/del\\x7f: its name holds control characters",
         true},
        {"c1_control",
         {"data/csi\xc2\x9b", AE_IFREG, 0644, "x"},
         refusing + "data/csi\\xc2\\x9b: its name holds control characters",
         true},
        {"directory",
         {"data/dir\n", AE_IFDIR, 0755},
         refusing + "data/dir\\x0a: its name holds control characters",
         true},
        {"symlink_target",
         {"data/lnk", AE_IFLNK, 0777, "", "target\nsecond"},
         refusing + "data/lnk: its link target target\\x0asecond holds control characters",
         false},
    };
}

class ZufNamesTest : public testing::TestWithParam<name_case> {
  protected:
    // The certificate carries the same key and subject that raw_package signs with, so the signer
    // can be looked up in the store by the time a test body runs.
    void SetUp() override {
        target_ = lab_.file("target");
        fs::create_directories(target_);
        lab_.trust(certificate().get());
    }
    // Owns the scratch directory that target_ lies in. gtest builds a new fixture for each test,
    // so both tests can call their package names.zuk.
    package_lab lab_;
    std::string target_;
};

TEST_P(ZufNamesTest, TheEntryIsRefusedAndTheRestUnpacked) {
    const name_case &c = GetParam();
    // The bad entry stands between two good ones: data/after shows that unpacking goes on past a
    // refusal.
    const std::string pkg = lab_.raw_package(
        "names.zuk", {{"data", AE_IFDIR, 0755}, c.entry, {"data/after", AE_IFREG, 0644, "after"}});
    zumtest::log_capture log;
    cwd_guard cwd;
    CaptureStderr();
    // A single refused entry makes the result -1, even though the others end up on disk.
    EXPECT_EQ(zum_zuf_extract(lab_.handle(), pkg.c_str(), target_.c_str(), 1), -1);
    EXPECT_EQ(GetCapturedStderr(), "Failed to extract archive\n");
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{c.error});
    // Comparing the whole set also catches a bad entry that was unpacked under an altered name.
    EXPECT_EQ(tree_of(target_), (std::set<std::string>{"data/", "data/after"}));
    // No control character reaches the log, whatever the package calls its entries.
    const std::string text = log.text();
    // Taking bytes as unsigned char keeps those from 0x80 up from turning negative where char is
    // signed and counting as below 0x20. Line feeds pass this count; the exact comparison of the
    // error text covers one that comes from a name.
    EXPECT_EQ(
        std::count_if(text.begin(), text.end(),
                      [](unsigned char ch) { return ch != '\n' && (ch < 0x20 || ch == 0x7f); }),
        0)
        << text;
}

TEST_P(ZufNamesTest, TheIndexRefusesThePackageForAnEntryName) {
    const name_case &c = GetParam();
    const std::string pkg = lab_.raw_package(
        "names.zuk", {{"data/first", AE_IFREG, 0644, "x"}, c.entry, {"data/after", AE_IFREG}});
    zumtest::log_capture log;
    zu::unique_arr list(zum_zuf_index(lab_.handle(), pkg.c_str()));
    if (!c.index_refuses) {
        // Link targets are no part of what the index lists.
        ASSERT_NE(list, nullptr);
        // These are data/first, data/lnk and data/after: the link is listed under its own name.
        EXPECT_EQ(arr_count(list.get()), 3);
        return;
    }
    EXPECT_EQ(list, nullptr);
    // Fatal on a mismatch, since the next check reads element 0.
    ASSERT_EQ(log.at("ERROR").size(), 1u);
    // With position 0, rfind can match only at the start, which makes this a prefix test. The
    // prefix ends at data/ because the rest differs from case to case.
    EXPECT_EQ(log.at("ERROR")[0].text.rfind(
                  "zum_zuf_index: Refusing " + pkg + ": the name of its entry data/", 0),
              0u)
        << log.at("ERROR")[0].text;
}

// gtest builds the test names from the labels, so these must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, ZufNamesTest, testing::ValuesIn(name_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// In the CJK name the bytes e6 96 87 include two that would be C1 codes if read one by one, so a
// check for controls has to look at whole UTF-8 characters.
TEST(ZufNamesPlain, NamesBeyondAsciiThatAreNoControlsUnpack) {
    package_lab lab;
    lab.trust(certificate().get());
    const std::string target = lab.file("target");
    fs::create_directories(target);
    // é, a no-break space (U+00A0, just past the C1 controls) and a CJK character.
    const std::vector<std::string> names = {"data/caf\xc3\xa9", "data/nb\xc2\xa0sp",
                                            "data/\xe6\x96\x87"};
    std::vector<raw_entry> entries{{"data", AE_IFDIR, 0755}};
    // Each file holds its own name, so reading it back also shows that no two were mixed up.
    for (const std::string &n : names) entries.push_back({n, AE_IFREG, 0644, n});
    const std::string pkg = lab.raw_package("utf8.zuk", entries);

    cwd_guard cwd;
    EXPECT_EQ(zum_zuf_extract(lab.handle(), pkg.c_str(), target.c_str(), 1), 0);
    for (const std::string &n : names) EXPECT_EQ(zumtest::read_file(target + "/" + n), n);
    zu::unique_arr list(zum_zuf_index(lab.handle(), pkg.c_str()));
    ASSERT_NE(list, nullptr);
    // Four entries went in; the directory data is not counted.
    EXPECT_EQ(arr_count(list.get()), 3);
}

} // namespace
