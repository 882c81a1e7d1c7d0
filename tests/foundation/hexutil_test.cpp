// Hexadecimal text to bytes and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/hexutil.h"

namespace {

TEST(Hex, BytesToUppercaseDigits) {
    // Each byte gives two digits, high half first, so 0x0a must keep its leading zero and come out
    // as "0A".
    const unsigned char bytes[] = {0x0a, 0xff};
    zu::unique_str s(bin2hex(bytes, sizeof bytes));
    ASSERT_TRUE(s);
    EXPECT_STREQ(s.get(), "0AFF");
    // A null buffer and a length of zero both give null, not an empty string.
    EXPECT_EQ(bin2hex(nullptr, 2), nullptr);
    EXPECT_EQ(bin2hex(bytes, 0), nullptr);
}

TEST(Hex, Digit) {
    struct Case {
        char c;
        int ok;
        unsigned char value;
    };
    // The refused characters include the direct neighbours of the three digit ranges, such as '/'
    // and ':' around '0' to '9'. '\xff' is negative where char is signed and must be refused like
    // the others.
    const std::vector<Case> cases = {
        {'0', 1, 0},  {'9', 1, 9}, {'A', 1, 10}, {'F', 1, 15}, {'a', 1, 10},
        {'f', 1, 15}, {'/', 0, 0}, {':', 0, 0},  {'@', 0, 0},  {'G', 0, 0},
        {'`', 0, 0},  {'g', 0, 0}, {' ', 0, 0},  {'\0', 0, 0}, {'\xff', 0, 0},
    };
    for (const auto &c : cases) {
        // The start value 0x77 shows that a refused character leaves the output untouched.
        unsigned char out = 0x77;
        EXPECT_EQ(hexchr2bin(c.c, &out), c.ok) << int(c.c);
        EXPECT_EQ(out, c.ok ? c.value : 0x77) << int(c.c);
    }
    EXPECT_EQ(hexchr2bin('a', nullptr), 0);
}

TEST(Hex, TextToBytes) {
    struct Case {
        const char *hex;
        std::vector<unsigned char> want; // empty: decoding fails
    };
    // Decoding is all or nothing: "0afg" starts with a good byte but still gives 0. An odd number
    // of digits, a space and empty text are refused in the same way, so a result of 0 covers both
    // empty and malformed input.
    const std::vector<Case> cases = {
        {"0aff", {0x0a, 0xff}},
        {"0AFF", {0x0a, 0xff}},
        {"00", {0x00}},
        {"7f80", {0x7f, 0x80}},
        {"0afg", {}},
        {"abc", {}},
        {"", {}},
        {"g0", {}},
        {"0a f", {}},
    };
    for (const auto &c : cases) {
        unsigned char *out = nullptr;
        const int n = hexs2bin(c.hex, &out);
        // Takes over the buffer before any check can leave the loop body, and holds null if
        // nothing was allocated.
        zu::malloc_ptr<unsigned char> owner(out);
        EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.hex;
        if (!c.want.empty()) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.want) << c.hex;
        }
    }
    unsigned char *out = nullptr;
    EXPECT_EQ(hexs2bin(nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(hexs2bin("00", nullptr), 0);
}

TEST(Hex, EveryByteRoundTrips) {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    zu::unique_str text(bin2hex(all.data(), all.size()));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text.get()).size(), 512u);
    unsigned char *back = nullptr;
    // The length has to be certain before 256 bytes are read from back, so a wrong result ends the
    // test here.
    ASSERT_EQ(hexs2bin(text.get(), &back), 256);
    zu::malloc_ptr<unsigned char> owner(back);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 256), all);
}

} // namespace
