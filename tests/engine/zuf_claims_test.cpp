// Entry headers that claim more than the package file could hold: libarchive would reserve
// the claimed name whole before finding it missing (gigabytes for a few kilobytes of file),
// so such a payload is refused when its header arrives, and the readers say why.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/strlist.h"
#include "support/log_capture.h"
#include "support/strarr.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using zumtest::take_strings;

// One newc entry as written by hand: the name length and data size fields say what the
// case claims, whatever follows.
std::string newc(const std::string &name, std::uint64_t size, const std::string &data,
                 std::uint64_t name_claim = 0, unsigned mode = 0100644) {
    const std::uint64_t fields[] = {
        0, mode, 0, 0, 1, 0, size, 0, 0, 0, 0, name_claim ? name_claim : name.size() + 1, 0};
    std::string out = "070701";
    char buf[9];
    for (std::uint64_t f : fields) {
        std::snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(f));
        out += buf;
    }
    out += name;
    out += '\0';
    out.append((4 - out.size() % 4) % 4, '\0');
    out += data;
    out.append((4 - data.size() % 4) % 4, '\0');
    return out;
}

// The entry with a byte of its mode field that is no hex digit: libarchive searches on.
std::string not_hex(std::string entry) {
    entry[20] = 'z';
    return entry;
}

std::string trailer() {
    return newc("TRAILER!!!", 0, "");
}

// The bytes gzip'd into path.
void write_gzip(const std::string &path, const std::string &bytes) {
    zu::c_ptr<struct archive, archive_write_free> a(archive_write_new());
    zu::c_ptr<archive_entry, archive_entry_free> e(archive_entry_new());
    archive_entry_set_pathname(e.get(), "payload");
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_add_filter_gzip(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_raw(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_bytes_in_last_block(a.get(), 1), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a.get(), path.c_str()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_header(a.get(), e.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(a.get(), bytes.data(), bytes.size()),
              static_cast<la_ssize_t>(bytes.size()));
    ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
}

// A signed package whose payload is the cpio bytes as given.
std::string package_of(package_lab &lab, const std::string &cpio) {
    const std::string payload = lab.file("payload.gz");
    write_gzip(payload, cpio);
    const std::string out = lab.file("claims.zuk");
    zb::x509_ptr cert = certificate();
    zb::assemble(out, 2, basic_description(), payload, signing_key(), cert.get());
    return out;
}

// An entry of n bytes, so that what follows it lands across the 64 KiB pieces that a
// decompressor hands on.
std::string filler(std::size_t n) {
    return newc("data/filler", n, std::string(n, 'f'));
}

struct claim_case {
    const char *label;
    std::string cpio;
    std::string refusal; // the reason logged; "" for a payload that is listed
};

void PrintTo(const claim_case &c, std::ostream *os) {
    *os << c.label;
}

// The filler entry is 124 bytes of header and name, then its data: the next header crosses
// the first 64 KiB.
constexpr std::size_t kFiller = 65360, kAfterFiller = 124 + kFiller;

std::vector<claim_case> claim_cases() {
    const std::string at = std::to_string(kAfterFiller);
    return {
        {"a name of 4 GiB after the first piece",
         filler(kFiller) + newc("data/x", 0, "", 0xF0000000),
         "its entry at byte " + at +
             " claims 4026531840 bytes of name and 0 bytes of data, more than the package file "
             "can hold"},
        {"a name of 4 GiB first", newc("data/x", 0, "", 0xFFFFFF00) + trailer(),
         "its entry at byte 0 claims 4294967040 bytes of name and 0 bytes of data, more than "
         "the package file can hold"},
        {"data of 4 GiB", newc("data/big", 0xF0000000, "") + trailer(),
         "its entry at byte 0 claims 9 bytes of name and 4026531840 bytes of data, more than "
         "the package file can hold"},
        {"bytes between two entries", newc("data/a", 1, "a") + "junk" + newc("data/b", 0, ""),
         "no entry header where one belongs, at byte 124"},
        {"bytes after a name as long as the trailer's",
         newc("data/abcde", 0, "") + "junk" + newc("data/x", 0, "", 0xF0000000),
         "no entry header where one belongs, at byte 124"},
        {"a header with a field that is no number",
         newc("data/a", 1, "a") + not_hex(newc("data/b", 0, "")) +
             newc("data/x", 0, "", 0xF0000000),
         "no entry header where one belongs, at byte 124"},
        {"entries across pieces, padding after the trailer",
         filler(kFiller) + newc("data/a", 1, "a") + filler(70000) + newc("data/b", 0, "") +
             trailer() + std::string(400, '\0'),
         ""},
    };
}

std::vector<claim_case> refusals() {
    std::vector<claim_case> out;
    for (claim_case &c : claim_cases())
        if (!c.refusal.empty()) out.push_back(std::move(c));
    return out;
}

class ZufClaimsTest : public testing::TestWithParam<claim_case> {};
class ZufClaimsUnpackTest : public testing::TestWithParam<claim_case> {};

TEST_P(ZufClaimsTest, TheIndexRefusesWhatTheFileCannotHold) {
    const claim_case &c = GetParam();
    package_lab lab;
    const std::string path = package_of(lab, c.cpio);
    zumtest::log_capture log;
    char **listed = zum_zuf_index(nullptr, path.c_str());
    if (c.refusal.empty()) {
        EXPECT_EQ(take_strings(listed),
                  (std::vector<std::string>{"/filler", "/a", "/filler", "/b"}));
        EXPECT_TRUE(log.at("ERROR").empty());
        return;
    }
    EXPECT_EQ(listed, nullptr);
    arr_free(listed);
    EXPECT_TRUE(log.has("ERROR", "Refusing the package payload: " + c.refusal));
}

TEST_P(ZufClaimsUnpackTest, TheUnpackerRefusesItToo) {
    const claim_case &c = GetParam();
    package_lab lab;
    const std::string path = package_of(lab, c.cpio);
    zumtest::log_capture log;
    const std::string out = lab.file("out");
    std::filesystem::create_directories(out);
    testing::internal::CaptureStderr();
    EXPECT_NE(zum_zuf_extract(lab.handle(), path.c_str(), out.c_str(), 0), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.has("ERROR", "Refusing the package payload: " + c.refusal));
}

INSTANTIATE_TEST_SUITE_P(Claims, ZufClaimsTest, testing::ValuesIn(claim_cases()));
INSTANTIATE_TEST_SUITE_P(Claims, ZufClaimsUnpackTest, testing::ValuesIn(refusals()));

} // namespace
