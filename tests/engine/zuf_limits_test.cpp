// How far a payload may expand: the limits read from the configuration, and the unpacker
// and the index stopping at them, so that a small package cannot fill the disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "engine/zum.h"
#include "foundation/strlist.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::cwd_guard;

// Checks the two limits on what a payload may expand to, first as settings and then at work. The
// first half writes configurations, opens a handle with zum_open and reads the parsed limits from
// it. The second half sets the limits directly in the handle and runs zum_zuf_extract and
// zum_zuf_index on packages that pass or break them. A limit of 0 in the handle stands for the
// default, so tests that set none run under the defaults. Extraction keeps what it wrote before
// the limit, while the index returns null and no partial list.
constexpr std::int64_t kMiB = 1024 * 1024;

// The message is the whole of standard error, so an empty one demands silence.
struct limit_case {
    const char *label;
    std::string settings; // lines added to the configuration
    std::int64_t expanded;
    std::int64_t entries;
    std::string message; // standard error
};

void PrintTo(const limit_case &c, std::ostream *os) {
    *os << c.label;
}

// The common tail of the complaints; a case puts "Invalid value" and the rejected text in front.
// 4294967296 is the default of 4 * 1024 MiB in bytes.
const std::string kBadExpanded = "for zuf_max_expanded_size in zum config, using 4294967296\n";
const std::string kBadEntries = "for zuf_max_entries in zum config, using 1000000\n";

// Units are powers of 1024 in either case, for sizes and counts alike: 16M is 16777216 and 2k is
// 2048. A rejected value falls back to the default with a message. The largest value accepted is
// 2^63 - 1. In 8388608T the digits alone would fit, but 2^23 times 2^40 is 2^63, one too many, so
// the product has to be checked as well as the number.
std::vector<limit_case> limit_cases() {
    return {
        {"defaults", "", 4 * 1024 * kMiB, 1000000, ""},
        {"plain numbers", "zuf_max_expanded_size=123456\nzuf_max_entries=500\n", 123456, 500, ""},
        {"units", "zuf_max_expanded_size=16M\nzuf_max_entries=2k\n", 16 * kMiB, 2048, ""},
        {"lower case units", "zuf_max_expanded_size=1t\nzuf_max_entries=1g\n",
         std::int64_t{1} << 40, std::int64_t{1} << 30, ""},
        {"largest value", "zuf_max_expanded_size=9223372036854775807\n", INT64_MAX, 1000000, ""},
        {"zero", "zuf_max_expanded_size=0\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value 0 " + kBadExpanded},
        {"negative", "zuf_max_entries=-5\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value -5 " + kBadEntries},
        {"two-letter unit", "zuf_max_expanded_size=16MB\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value 16MB " + kBadExpanded},
        {"fraction", "zuf_max_expanded_size=1.5G\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value 1.5G " + kBadExpanded},
        {"words", "zuf_max_entries=many\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value many " + kBadEntries},
        {"beyond 63 bits", "zuf_max_expanded_size=9223372036854775808\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value 9223372036854775808 " + kBadExpanded},
        {"unit beyond 63 bits", "zuf_max_expanded_size=8388608T\n", 4 * 1024 * kMiB, 1000000,
         "Invalid value 8388608T " + kBadExpanded},
    };
}

class ZufLimitsConfigTest : public testing::TestWithParam<limit_case> {};

TEST_P(ZufLimitsConfigTest, TheHandleCarriesTheConfiguredLimits) {
    const limit_case &c = GetParam();
    zumtest::TmpDir dir;
    const std::string conf = dir.write("zum.conf", "arch_name=x86_64\n" + c.settings);
    // The capture spans only zum_open, and reading it back ends it, so nothing else gets into the
    // comparison.
    CaptureStderr();
    zum_handle *h = zum_open(dir.file("inv").c_str(), conf.c_str());
    EXPECT_EQ(GetCapturedStderr(), c.message);
    // A bad limit is reported but does not keep the handle from opening.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->zuf_max_expanded, c.expanded);
    EXPECT_EQ(h->zuf_max_entries, c.entries);
    zum_close(h);
}

INSTANTIATE_TEST_SUITE_P(Settings, ZufLimitsConfigTest, testing::ValuesIn(limit_cases()),
                         [](const auto &info) {
                             // Turns a label into a valid test name: "two-letter unit" becomes
                             // two_letter_unit. The names must stay distinct after the
                             // replacement.
                             std::string name = info.param.label;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Bytes of every regular file below root.
std::int64_t bytes_below(const fs::path &root) {
    std::int64_t total = 0;
    std::error_code ec;
    // With the error code the walk does not throw on a directory it cannot open; it ends, and the
    // sum so far is returned, 0 for a missing root. symlink_status does not follow links, so a
    // link to a file adds nothing.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
         it.increment(ec))
        if (it->symlink_status().type() == fs::file_type::regular)
            total += static_cast<std::int64_t>(it->file_size());
    return total;
}

class ZufLimitsTest : public testing::Test {
  protected:
    void SetUp() override {
        target_ = lab_.file("target");
        fs::create_directories(target_);
        // The temporary certificate is destroyed at the end of this statement, so the pointer is
        // good only during the call.
        lab_.trust(certificate().get());
    }

    // Runs one extraction into target_ and keeps its standard error in stderr_ for the test to
    // compare. The working directory must be unchanged after success and failure alike.
    int extract(const std::string &pkg) {
        cwd_guard cwd;
        CaptureStderr();
        const int rc = zum_zuf_extract(lab_.handle(), pkg.c_str(), target_.c_str(), 1);
        stderr_ = GetCapturedStderr();
        EXPECT_EQ(fs::current_path(), cwd.saved());
        return rc;
    }

    // The limit is printed in bytes, so kMiB appears as 1048576. The first argument is the name of
    // the function that logs, which differs between unpacking and listing.
    std::string expands_message(const char *fn, const std::string &pkg, std::int64_t limit) {
        return std::string(fn) + ": " + pkg + " expands to more than " + std::to_string(limit) +
               " bytes (zuf_max_expanded_size), stopping";
    }

    package_lab lab_;
    std::string target_;
    std::string stderr_;
};

TEST_F(ZufLimitsTest, ABombOfZerosIsRefusedBeforeItsDataIsWritten) {
    // 16 MiB of zeros packs into a few kB; with 1 MiB allowed nothing of it may land.
    const std::string pkg =
        lab_.raw_package("bomb.zuk", {{"data", AE_IFDIR, 0755},
                                      {"data/small", AE_IFREG, 0644, "small"},
                                      {"data/zeros", AE_IFREG, 0644, std::string(16 * kMiB, '\0')},
                                      {"data/after", AE_IFREG, 0644, "after"}});
    // Makes sure that the package file itself is below the limit, so that the refusal can only
    // come from its expanded size.
    ASSERT_LT(fs::file_size(pkg), 1u * kMiB);
    lab_.handle()->zuf_max_expanded = kMiB;

    zumtest::log_capture log;
    EXPECT_EQ(extract(pkg), -1);
    // The walk stops at the limit: no later entry is read, so this is the only complaint.
    EXPECT_EQ(log.texts("ERROR"),
              std::vector<std::string>{expands_message("zum_zuf_extract", pkg, kMiB)});
    EXPECT_EQ(stderr_, "Failed to extract archive\n");
    // What came before the oversized entry stays, and data/zeros does not exist even as an empty
    // file.
    EXPECT_EQ(tree_of(target_), (std::set<std::string>{"data/", "data/small"}));
}

TEST_F(ZufLimitsTest, ManyModestFilesStopWhereTheyAddUpToTheLimit) {
    std::vector<raw_entry> entries{{"data", AE_IFDIR, 0755}};
    // Forty files of 64 KiB make 2.5 MiB, and 16 of them fill the limit of 1 MiB exactly. No
    // single file is too large, so only a running total can stop this.
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            {"data/f" + std::to_string(100 + i), AE_IFREG, 0644, std::string(64 * 1024, 'x')});
    const std::string pkg = lab_.raw_package("many.zuk", entries);
    lab_.handle()->zuf_max_expanded = kMiB;

    zumtest::log_capture log;
    EXPECT_EQ(extract(pkg), -1);
    EXPECT_TRUE(log.has("ERROR", expands_message("zum_zuf_extract", pkg, kMiB)));
    const std::int64_t written = bytes_below(target_);
    // The upper bound is strict about the limit; the lower one asks for at least 14 files, which
    // leaves room for two.
    EXPECT_LE(written, kMiB);
    // Every file that fits is there; the one that would pass the limit and all after it not.
    EXPECT_GE(written, kMiB - 2 * 64 * 1024);
    EXPECT_FALSE(fs::exists(target_ + "/data/f139"));
}

struct entries_case {
    std::int64_t limit;
    bool unpacks;
};

class ZufEntriesLimitTest : public ZufLimitsTest,
                            public testing::WithParamInterface<entries_case> {};

// The limit is inclusive: five entries pass with 5 and fail with 4. The directory counts like a
// file, so after a stop the target holds exactly as many entries as the limit, just data/ for a
// limit of 1.
TEST_P(ZufEntriesLimitTest, TheEntryCountIsALimitToo) {
    // Five entries: the directory and four files.
    const std::string pkg = lab_.raw_package("five.zuk", {{"data", AE_IFDIR, 0755},
                                                          {"data/a", AE_IFREG, 0644, "a"},
                                                          {"data/b", AE_IFREG, 0644, "b"},
                                                          {"data/c", AE_IFREG, 0644, "c"},
                                                          {"data/d", AE_IFREG, 0644, "d"}});
    lab_.handle()->zuf_max_entries = GetParam().limit;
    zumtest::log_capture log;
    if (GetParam().unpacks) {
        EXPECT_EQ(extract(pkg), 0);
        EXPECT_EQ(tree_of(target_).size(), 5u);
        EXPECT_TRUE(log.at("ERROR").empty());
        return;
    }
    EXPECT_EQ(extract(pkg), -1);
    EXPECT_EQ(log.texts("ERROR"),
              std::vector<std::string>{"zum_zuf_extract: " + pkg + " holds more than " +
                                       std::to_string(GetParam().limit) +
                                       " entries (zuf_max_entries), stopping"});
    EXPECT_EQ(tree_of(target_).size(), static_cast<std::size_t>(GetParam().limit));
}

// Values on both sides of the five entries, with 4 and 5 next to the boundary. The number forms
// the test name, so no limit may appear twice.
INSTANTIATE_TEST_SUITE_P(Counts, ZufEntriesLimitTest,
                         testing::Values(entries_case{5, true}, entries_case{6, true},
                                         entries_case{4, false}, entries_case{1, false}),
                         [](const auto &info) {
                             return "limit_" + std::to_string(info.param.limit);
                         });

TEST_F(ZufLimitsTest, WithoutLimitsInTheHandleTheDefaultsApply) {
    // A handle made without the configuration (limits 0) still unpacks a normal package.
    put_basic_tree(lab_);
    const std::string pkg = lab_.pack("hello.zuk");
    // These two assertions secure the premise. If the lab began to set limits of its own, the test
    // would pass without touching the defaults.
    ASSERT_EQ(lab_.handle()->zuf_max_expanded, 0);
    ASSERT_EQ(lab_.handle()->zuf_max_entries, 0);
    EXPECT_EQ(extract(pkg), 0);
    EXPECT_TRUE(fs::exists(target_ + "/data/usr/bin/tool"));
}

TEST_F(ZufLimitsTest, TheIndexStopsAtTheLimitsAsWell) {
    const std::string pkg =
        lab_.raw_package("bomb.zuk", {{"data/zeros", AE_IFREG, 0644, std::string(8 * kMiB, '\0')},
                                      {"data/a", AE_IFREG, 0644, "a"},
                                      {"data/b", AE_IFREG, 0644, "b"}});
    {
        // Shows that the package is sound under the defaults, where 8 MiB is far below the limit;
        // the failures that follow are then due to the limits.
        zumtest::log_capture log;
        zu::unique_arr all(zum_zuf_index(lab_.handle(), pkg.c_str()));
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(arr_count(all.get()), 3);
    }
    {
        // Listing writes nothing to disk, yet the 8 MiB of the first entry count against the limit
        // of 1 MiB.
        lab_.handle()->zuf_max_expanded = kMiB;
        zumtest::log_capture log;
        EXPECT_EQ(zum_zuf_index(lab_.handle(), pkg.c_str()), nullptr);
        EXPECT_EQ(log.texts("ERROR"),
                  std::vector<std::string>{expands_message("zum_zuf_index", pkg, kMiB)});
    }
    {
        // Back to the default size, since the blocks share one handle. Otherwise the size limit
        // would stop the walk at the first entry, before the third could exceed the count of 2.
        lab_.handle()->zuf_max_expanded = 0;
        lab_.handle()->zuf_max_entries = 2;
        zumtest::log_capture log;
        EXPECT_EQ(zum_zuf_index(lab_.handle(), pkg.c_str()), nullptr);
        EXPECT_TRUE(log.has("ERROR", "zum_zuf_index: " + pkg +
                                         " holds more than 2 entries (zuf_max_entries), stopping"));
    }
}

} // namespace
