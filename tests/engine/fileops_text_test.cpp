/*
 * Checks the size formatter and the last-character lookup on ordinary and extreme input.
 */
#include "engine/fileops.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PrettySizeTest, UnitsAndDecimals) {
    struct size_case {
        double size;
        const char *text;
    };
    const double k = 1024.0;
    // The next unit starts only above 1024, so 1024 stays in bytes and 1025 becomes 1.0 kB. Each
    // step adds a decimal, up to eight for YB, the last unit, which takes all larger values.
    // Negative sizes are not divided.
    const std::vector<size_case> cases = {
        {0, "0 bytes"},
        {512, "512 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.0 kB"},
        {1536, "1.5 kB"},
        {k * k, "1024.0 kB"},
        {k * k + 1, "1.00 MB"},
        {5 * k * k * k, "5.000 GB"},
        {3 * k * k * k * k, "3.0000 TB"},
        {1023.99999999 * k * k * k * k * k * k * k * k, "1023.99999999 YB"},
        {2 * k * k * k * k * k * k * k * k * k, "2048.00000000 YB"},
        {-5, "-5 bytes"},
        {1e300, "8.27180613e+275 YB"},
        {-1e300, "-1e+300 bytes"},
        {std::nan(""), "nan YB"},
        {INFINITY, "inf YB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        char buf[ZUF_PRETTY_SIZE_LEN];
        EXPECT_EQ(zum_zuf_pretty_size(buf, c.size), buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(LastCharIsTest, Cases) {
    const char *s = "usr/lib/";
    // The result points at the character itself, here index 7 of eight.
    EXPECT_EQ(last_char_is(s, '/'), s + 7);
    EXPECT_EQ(last_char_is(s, 'b'), nullptr);
    EXPECT_EQ(last_char_is("", '/'), nullptr);
    EXPECT_EQ(last_char_is(nullptr, '/'), nullptr);
    const char *x = "x";
    EXPECT_EQ(last_char_is(x, 'x'), x);
}

} // namespace
