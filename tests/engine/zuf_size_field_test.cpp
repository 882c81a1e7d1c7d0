// The description size field of a package: decimal digits and blanks only, as every
// builder writes it; anything else is no size to allocate and read by.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "engine/zuk_info.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;

// These are 99 bytes, so the fields read 00099, 099ab and the like. Keep it below 1000 bytes: with
// four digits the %03zu formats would fill more than five bytes.
constexpr const char *kDescription = "ezumVersion: 2.0\nezukName: hello\nezukVersion: 1.0\n"
                                     "ezukArchitecture: x86_64\nezukDescription: A test\n";

struct size_case {
    const char *label;
    const char *format; // printf format of the five bytes, given the description's size
    bool reads;
};

void PrintTo(const size_case &c, std::ostream *os) {
    *os << c.label;
}

// For 99 bytes the fields that read include a tab before 0099 and a blank before 99 with two after
// it; the hexadecimal row gives 0x063.
const std::vector<size_case> kSizeCases = {
    {"leading_zeros", "%05zu", true},
    {"leading_blanks", "%5zu", true},
    {"trailing_blanks", "%-5zu", true},
    {"leading_tab", "\t%04zu", true},
    {"blanks_both_sides", " %-4zu", true},
    {"plus_sign", "+%04zu", false},
    {"minus_sign_before_zero", "-%04zu", false},
    {"text_after_the_digits", "%03zuab", false},
    {"blank_inside_the_digits", "%02zu %02zu", false},
    {"line_feed_after_the_digits", "%04zu\n", false},
    {"nul_after_the_digits", "%03zu\\0\\0", false},
    {"hexadecimal", "0x%03zx", false},
};

// Two rows need their own branch. The split number takes two arguments (99 gives 00 99), and the
// NUL row spells its NULs as backslash and zero, because a real one would end the format string;
// the bytes are appended here.
std::string field_of(const size_case &c, std::size_t n) {
    char buf[64];
    const std::string format = c.format;
    if (format == "%02zu %02zu")
        std::snprintf(buf, sizeof buf, "%02zu %02zu", n / 100, n % 100);
    else if (format == "%03zu\\0\\0")
        return std::string(buf,
                           static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%03zu", n))) +
               std::string(2, '\0');
    else
        std::snprintf(buf, sizeof buf, c.format, n);
    // This conversion stops at the first NUL, which is why the NUL row returns earlier with an
    // explicit length.
    return buf;
}

class ZufSizeFieldTest : public testing::TestWithParam<size_case> {};

TEST_P(ZufSizeFieldTest, OnlyDigitsAndBlanksMakeASize) {
    const size_case &c = GetParam();
    package_lab lab;
    const std::string desc = kDescription;
    const std::string field = field_of(c, desc.size());
    // A field of any other length would shift the description and make the package fail for the
    // wrong reason.
    ASSERT_EQ(field.size(), 5u) << field;
    const std::string path = lab.file("size.zuk");
    // Six fixed bytes, five of size, then the description. Nothing follows, so the record has to
    // come from the description alone.
    write_bytes(path, "EZUM20" + field + desc);

    zumtest::log_capture log;
    zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
    if (c.reads) {
        ASSERT_NE(zui, nullptr) << log.text();
        EXPECT_STREQ(zui->name, "hello");
    } else {
        EXPECT_EQ(zui, nullptr);
        // A lenient number parser would take 99 from a field such as 099ab and read the intact
        // description, so this pins the strict reading.
        EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"Failed to read description size"});
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, ZufSizeFieldTest, testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(ZufSizeField, TheLargestSizeTheFieldCanSayIsStillRead) {
    // 99999 bytes of description: the field's own bound, the most a builder can write.
    package_lab lab;
    std::string desc = kDescription;
    // The 11 covers the key with its colon and blank (10) and the line feed (1): 99999 - 99 - 11
    // leaves 99889 letters.
    desc += "ezukNote: " + std::string(ZUF_DESC_MAX - desc.size() - 11, 'n') + "\n";
    ASSERT_EQ(desc.size(), static_cast<std::size_t>(ZUF_DESC_MAX));
    const std::string path = lab.file("large.zuk");
    write_bytes(path, "EZUM2099999" + desc);
    zumtest::log_capture log;
    zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
    ASSERT_NE(zui, nullptr) << log.text();
    EXPECT_STREQ(zui->name, "hello");
}

} // namespace
