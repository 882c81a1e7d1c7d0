// SHA-1 digests against the FIPS 180 test vectors, in memory, in pieces and from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/sha1.h"
#include "support/tmpdir.h"

namespace {

// Runs the SHA-1 functions over one shared table of messages and hex digests, first in a single
// call, then through init, update and final with pieces of changing size. The table keeps the
// digests as hex text, and bytes_of_hex turns them into raw bytes where a binary digest is
// compared. File digests are checked mainly against the in-memory function on the same bytes, so
// those checks lean on the table tests. The remaining cases cover a context without state and
// paths that cannot be read.
struct Vector {
    std::string message;
    const char *hex;
};

const std::vector<Vector> &fips_vectors() {
    static const std::vector<Vector> v = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return v;
}

// Reads two digits at a time, so "a999" gives 0xa9 and 0x99. A single digit left at the end is
// dropped, because the loop needs both characters of a pair.
std::vector<unsigned char> bytes_of_hex(const char *hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

TEST(Sha1, DataHexAndBinary) {
    for (const auto &v : fips_vectors()) {
        const std::string label = v.message.substr(0, 10);
        char hex[SHA1_HEX_SIZE + 8];
        // The eight spare bytes show an overrun. The filling also means that the string comparison
        // passes only if the call writes its own terminator.
        std::memset(hex, 'Z', sizeof hex);
        EXPECT_EQ(
            sha1_data(v.message.data(), static_cast<unsigned>(v.message.size()), SHA1_FMT_HEX, hex),
            hex);
        EXPECT_STREQ(hex, v.hex) << label;
        EXPECT_EQ(hex[SHA1_HEX_SIZE], 'Z') << "wrote past the hex form";

        char bin[SHA1_DIGEST_LENGTH + 8];
        std::memset(bin, 'Z', sizeof bin);
        // Both 'b' here and 0 in the File test must give the raw digest. It has no terminator,
        // hence memcmp instead of a string comparison.
        EXPECT_EQ(sha1_data(v.message.data(), static_cast<unsigned>(v.message.size()), 'b', bin),
                  bin);
        const auto want = bytes_of_hex(v.hex);
        EXPECT_EQ(std::memcmp(bin, want.data(), SHA1_DIGEST_LENGTH), 0) << label;
        EXPECT_EQ(bin[SHA1_DIGEST_LENGTH], 'Z') << "wrote past the binary form";
    }
}

TEST(Sha1, UpdateInUnevenPieces) {
    // 63, 64 and 65 lie around the 64-byte block of SHA-1, so pieces end just before, on and just
    // after a block's edge.
    const size_t sizes[] = {1, 7, 63, 64, 65, 4093};
    for (const auto &v : fips_vectors()) {
        SHA1_CTX ctx;
        SHA1Init(&ctx);
        const auto *p = reinterpret_cast<const unsigned char *>(v.message.data());
        size_t done = 0;
        for (size_t k = 0; done < v.message.size(); ++k) {
            // The last piece is cut to what remains: the 56-byte message goes in as 1, 7 and 48
            // bytes. The empty message never enters the loop, so there SHA1Final follows SHA1Init
            // directly.
            const size_t n = std::min(sizes[k % std::size(sizes)], v.message.size() - done);
            SHA1Update(&ctx, p + done, static_cast<uint32_t>(n));
            done += n;
        }
        unsigned char digest[SHA1_DIGEST_LENGTH];
        SHA1Final(digest, &ctx);
        EXPECT_EQ(ctx.md, nullptr) << "SHA1Final releases the state";
        const auto want = bytes_of_hex(v.hex);
        EXPECT_EQ(std::memcmp(digest, want.data(), SHA1_DIGEST_LENGTH), 0)
            << v.message.substr(0, 10);
    }
}

TEST(Sha1, MissingStateGivesZeroDigest) {
    // What a failed allocation in SHA1Init leaves behind.
    SHA1_CTX ctx{nullptr};
    SHA1Update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
    unsigned char digest[SHA1_DIGEST_LENGTH];
    // Filled with a non-zero byte so that the zeros found later must have been written by
    // SHA1Final.
    std::memset(digest, 0xAA, sizeof digest);
    SHA1Final(digest, &ctx);
    const unsigned char zero[SHA1_DIGEST_LENGTH] = {};
    EXPECT_EQ(std::memcmp(digest, zero, sizeof zero), 0);
}

TEST(Sha1, File) {
    zumtest::TmpDir dir;
    // Sizes around the read block, so partial and whole blocks are both seen.
    for (const size_t size : {size_t{0}, size_t{3}, size_t{4096}, size_t{4097}, size_t{12345}}) {
        std::string content(size, '\0');
        // The pattern repeats every 251 bytes, and 4096 is 16 * 251 + 80, so a second block of
        // 4096 differs from the first. Blocks read twice or in the wrong order would change the
        // digest.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 % 251);
        const std::string path = dir.write("f" + std::to_string(size), content);

        char want[SHA1_HEX_SIZE];
        sha1_data(content.data(), static_cast<unsigned>(content.size()), SHA1_FMT_HEX, want);
        char got[SHA1_HEX_SIZE];
        EXPECT_EQ(sha1_file(path.c_str(), SHA1_FMT_HEX, got), got);
        EXPECT_STREQ(got, want) << size;

        unsigned char want_bin[SHA1_DIGEST_LENGTH];
        sha1_data(content.data(), static_cast<unsigned>(content.size()), 0,
                  reinterpret_cast<char *>(want_bin));
        char got_bin[SHA1_DIGEST_LENGTH];
        EXPECT_EQ(sha1_file(path.c_str(), 0, got_bin), got_bin);
        EXPECT_EQ(std::memcmp(got_bin, want_bin, SHA1_DIGEST_LENGTH), 0) << size;
    }

    // The loop above only compares two functions with each other; this ties the file digest to a
    // known value.
    const std::string abc = dir.write("abc", "abc");
    char hex[SHA1_HEX_SIZE];
    ASSERT_NE(sha1_file(abc.c_str(), SHA1_FMT_HEX, hex), nullptr);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, UnreadableFileLeavesBufferAlone) {
    zumtest::TmpDir dir;
    // The second path is the directory itself, which exists but cannot be read as a file.
    for (const std::string &path : {dir.file("missing"), dir.path().string()}) {
        char out[SHA1_HEX_SIZE];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(sha1_file(path.c_str(), SHA1_FMT_HEX, out), nullptr) << path;
        EXPECT_TRUE(std::all_of(out, out + sizeof out, [](char c) { return c == 'Z'; })) << path;
    }
    char out[SHA1_HEX_SIZE];
    EXPECT_EQ(sha1_file(nullptr, SHA1_FMT_HEX, out), nullptr);
}

} // namespace
