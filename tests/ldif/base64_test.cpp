/*
 * Checks a Base64 encoder and decoder against one table of plain and encoded pairs that serves
 * both directions. Targets are sized exactly or one byte short and filled with a marker byte,
 * which pins down the returned length and the bytes that must stay untouched. Failure is expected
 * as -1 and success as a length without terminator. Other tests cover counting, white space,
 * malformed text and a round trip over every byte value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldif/base64.h"

namespace {

struct Vector {
    std::string plain;
    std::string encoded;
};

// RFC 4648, section 10.
const std::vector<Vector> rfc_vectors = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

const unsigned char *bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(Base64, EncodesRfcVectorsInATightTarget) {
    for (const auto &v : rfc_vectors) {
        SCOPED_TRACE(v.plain);
        // The macro counts the terminator too: "foob" encodes to 8 characters and needs 9.
        const size_t room = LUTIL_BASE64_ENCODE_LEN(v.plain.size());
        ASSERT_EQ(room, v.encoded.size() + 1);
        std::string out(room, 'X');
        EXPECT_EQ(lutil_b64_ntop(bytes(v.plain), v.plain.size(), out.data(), room),
                  static_cast<int>(v.encoded.size()));
        EXPECT_STREQ(out.c_str(), v.encoded.c_str());
    }
}

TEST(Base64, EncodeRefusesATargetWithoutRoomForTheTerminator) {
    for (const auto &v : rfc_vectors) {
        SCOPED_TRACE(v.plain);
        // The size passed below is two less than the real one, so a write past it would hit the
        // "XX" tail. For the empty vector that size is 0, which still fails because the terminator
        // does not fit.
        std::string out(v.encoded.size() + 2, 'X');
        EXPECT_EQ(lutil_b64_ntop(bytes(v.plain), v.plain.size(), out.data(), v.encoded.size()), -1);
        // Nothing was written past the size given.
        EXPECT_EQ(out.substr(v.encoded.size()), "XX");
    }
    EXPECT_EQ(lutil_b64_ntop(bytes("f"), 1, nullptr, 10), -1);
}

TEST(Base64, DecodesRfcVectorsInATightTarget) {
    for (const auto &v : rfc_vectors) {
        SCOPED_TRACE(v.encoded);
        // The spare byte shows that the decoder adds no terminator. It also keeps the target
        // non-null for the empty vector, since a null target only counts.
        std::vector<unsigned char> out(v.plain.size() + 1, 0xAA);
        ASSERT_EQ(lutil_b64_pton(v.encoded.c_str(), out.data(), v.plain.size()),
                  static_cast<int>(v.plain.size()));
        EXPECT_EQ(std::string(out.begin(), out.begin() + v.plain.size()), v.plain);
        EXPECT_EQ(out[v.plain.size()], 0xAA);
    }
}

TEST(Base64, DecodeRefusesATargetOneByteShort) {
    for (const auto &v : rfc_vectors) {
        // For an empty value, size() - 1 would wrap around to the largest size_t.
        if (v.plain.empty()) continue;
        SCOPED_TRACE(v.encoded);
        std::vector<unsigned char> out(v.plain.size(), 0xAA);
        EXPECT_EQ(lutil_b64_pton(v.encoded.c_str(), out.data(), v.plain.size() - 1), -1);
        EXPECT_EQ(out.back(), 0xAA);
    }
}

TEST(Base64, NullTargetCountsTheBytes) {
    for (const auto &v : rfc_vectors)
        EXPECT_EQ(lutil_b64_pton(v.encoded.c_str(), nullptr, 0), static_cast<int>(v.plain.size()))
            << v.encoded;
    // Counting checks the text as strictly as decoding does.
    EXPECT_EQ(lutil_b64_pton("Zm9v!", nullptr, 0), -1);
}

TEST(Base64, DecodeSkipsWhiteSpace) {
    const std::vector<std::string> inputs = {"Zm9vYmFy",       " Zm9v YmFy ",  "Zm9v\nYmFy\n",
                                             "Zm\r\n9vYm\tFy", "\fZm9vYmFy\v", "Zm9vYmFy\n\n"};
    for (const auto &in : inputs) {
        unsigned char out[16];
        ASSERT_EQ(lutil_b64_pton(in.c_str(), out, sizeof out), 6) << in;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 6), "foobar");
    }
    unsigned char out[4];
    // White space may also follow the padding, and text of nothing else decodes to zero bytes
    // instead of failing.
    EXPECT_EQ(lutil_b64_pton("Zg== \n", out, sizeof out), 1);
    EXPECT_EQ(lutil_b64_pton("  \n", out, sizeof out), 0);
}

TEST(Base64, DecodeRejectsBadInput) {
    // In "Zh==" the h stands for 33, binary 100001. One decoded byte uses only its top two bits,
    // so the low four must be zero, as they are in g, 32.
    const std::vector<std::string> bad = {
        "Zg",       // group without padding
        "Zm9",      // likewise
        "Zg=",      // padding cut short
        "Z===",     // three padding characters
        "====",     // padding only
        "=Zg=",     // padding in front
        "Zg=a",     // data after padding in the group
        "Zg==Zg==", // data after a padded group
        "Zg==x",    // likewise
        "Zm9v!",    // outside the alphabet
        "Zm9v-_8=", // URL-safe alphabet
        "Zm9v\x80", // high byte
        "Zh==",     // bits left over after the last byte
        "Zm9=",     // likewise
    };
    for (const auto &in : bad) {
        unsigned char out[16];
        EXPECT_EQ(lutil_b64_pton(in.c_str(), out, sizeof out), -1) << in;
    }
    unsigned char out[4];
    EXPECT_EQ(lutil_b64_pton(nullptr, out, sizeof out), -1);
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // These sizes leave remainders 1, 2 and 0 modulo 3, which gives two, one and no padding
    // characters; 256 bytes become 344 characters.
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{256}}) {
        const std::string src = all.substr(0, n);
        std::string text(LUTIL_BASE64_ENCODE_LEN(n), '\0');
        const int len = lutil_b64_ntop(bytes(src), n, text.data(), text.size());
        ASSERT_EQ(len, static_cast<int>((n + 2) / 3 * 4));
        std::vector<unsigned char> back(LUTIL_BASE64_DECODE_LEN(static_cast<size_t>(len)));
        ASSERT_EQ(lutil_b64_pton(text.c_str(), back.data(), back.size()), static_cast<int>(n));
        EXPECT_EQ(std::string(back.begin(), back.begin() + n), src);
    }
}

} // namespace
