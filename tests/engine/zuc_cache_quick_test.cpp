// The quick (binary) form of the catalogue cache beside cache.ldif: what connecting reads
// through it is what the LDIF gives, and a form that is gone, out of date, cut short,
// damaged or of another version is passed over for the LDIF and written anew.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/common/cache_binary.h"
#include "engine/zuc.h"
#include "engine/zuc_testutil.h"
#include "support/log_capture.h"

namespace {

using namespace zuctest;
using strings = std::vector<std::string>;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every field of a record, the second signature too.
std::string all_fields(const zuk_info &z) {
    std::string out = fields_of(z) + "|";
    if (z.sig_sha256_data)
        out.append(reinterpret_cast<const char *>(z.sig_sha256_data), z.sig_sha256_len);
    return out + "|" + std::to_string(z.sig_status) + "|" + std::to_string(z.install_time);
}

strings all_fields(zuk_info *const *list) {
    strings out;
    for (zuk_info *const *p = list; p && *p; ++p) out.push_back(all_fields(**p));
    return out;
}

// Puts the checksum right after a change, so that only the check under test can refuse it.
void reseal(std::string &bytes) {
    const std::uint64_t sum =
        zucbase::cache_binary_checksum(std::string_view(bytes).substr(0, bytes.size() - 8));
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
}

void put32(std::string &bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

class ZucCacheQuick : public testing::Test {
  public:
    void SetUp() override {
        repo_ = lab_.repo("repo");
        conf_ = lab_.conf({repo_});
    }

    std::string quick() const { return lab_.cache_dir() + "/cache.ldif.bin"; }
    bool read_quickly() const {
        return log_.has("DEBUG", "zuc-dirs: Catalogue cache " + lab_.cache_file() +
                                     " read from its quick form");
    }

    // A cache as the current version writes it, with values that need care in LDIF, one
    // entry that is no record, one without a file of its own, and a cut-off last entry.
    void write_ldif_cache(const std::string &description = "Plain") {
        const std::string r = fs::canonical(repo_).string();
        fs::create_directories(lab_.cache_dir());
        spill(lab_.cache_file(),
              "dn: cn=zuc-dirs,dc=zum,dc=catalogue\nobjectClass: zucDirsCache\n"
              "zucDirsRepository: " +
                  repo_ +
                  "\n\n"
                  "dn: ezukUid=alpha\nobjectClass: ezukPackage\nezukName: alpha\n"
                  "ezukVersion: 1.10\nezukArchitecture: x86_64\n"
                  "ezukCreator:: IMOcbsOvY29kZSBjcsOpYXRldXI=\n"
                  "ezukDescription:: VHdvIGxpbmVzCiAgYW5kIGEgdHJhaWxpbmcgc3BhY2Ug\n"
                  "ezukDependency: beta\nezukDependency: gamma >= 2\nezukDataSize: 4096\n"
                  "ezukFileSize: 123\nezukFileHash: 0123456789abcdef0123456789abcdef01234567\n"
                  "ezukAbsoluteURI: " +
                  r +
                  "/alpha.zuk\nezukRelativeURI: alpha.zuk\n"
                  "ezukRsaSigSubj: /O=Test/CN=Signer\nezukRsaSigData:: AAEC/woNAAc=\n"
                  "ezukRsaSha256SigData:: CQAIAPo=\n\n"
                  "dn: ezukUid=beta\nobjectClass: ezukPackage\nezukName: beta\nezukVariant: gtk\n"
                  "ezukVersion: 2.0\nezukArchitecture: any\nezukDescription: " +
                  description + "\nezukRelativeURI: beta.zuk\nezukAbsoluteURI: " + r +
                  "/beta.zuk\n\n"
                  "dn: ezukUid=broken\nobjectClass: ezukPackage\nezukVersion: 1\n\n"
                  "dn: ezukUid=elsewhere\nobjectClass: ezukPackage\nezukName: elsewhere\n"
                  "ezukVersion: 1\nezukArchitecture: any\nezukDescription: x\n"
                  "ezukRelativeURI: ../elsewhere.zuk\nezukAbsoluteURI: /elsewhere.zuk\n\n"
                  "dn: ezukUid=gamma\nobjectClass: ezukPackage\nezukName: gamma\n");
    }

    // The records of a new connection (every one, and those of a few searches), and the
    // warnings connecting gave.
    struct reading {
        strings all, some, warnings;
    };
    reading connect_and_read() {
        log_.clear();
        conn_ptr conn = connect(conf_.get());
        EXPECT_NE(conn, nullptr);
        reading out;
        out.all = all_fields(find(conn.get()).get());
        for (const char *name : {"al*", "beta", "nothing"})
            for (const char *variant : {static_cast<const char *>(nullptr), "gtk", "default"}) {
                const list_ptr found = find(conn.get(), name, variant);
                for (const std::string &f : all_fields(found.get())) out.some.push_back(f);
                out.some.push_back("--");
            }
        zu::unique_ekva filter(ekva_init(2));
        ekva *f = filter.release();
        ekva_addval(&f, "ezukDescription", "Two*", EKVA_REPLACE);
        filter.reset(f);
        for (const std::string &s :
             all_fields(find(conn.get(), nullptr, nullptr, nullptr, filter.get()).get()))
            out.some.push_back(s);
        for (const auto &l : log_.at("WARNING")) out.warnings.push_back(l.text);
        return out;
    }

    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
    std::string repo_;
    zu::unique_ekva conf_;
};

TEST_F(ZucCacheQuick, GivesWhatTheLdifCacheGives) {
    // A cache the current version wrote, without a quick form: read as it always was.
    write_ldif_cache();
    const reading from_ldif = connect_and_read();
    EXPECT_FALSE(read_quickly());
    ASSERT_EQ(from_ldif.all.size(), 2u);
    EXPECT_EQ(from_ldif.warnings.size(), 3u);
    ASSERT_TRUE(fs::is_regular_file(quick()));

    const reading from_quick = connect_and_read();
    EXPECT_TRUE(read_quickly());
    EXPECT_EQ(from_quick.all, from_ldif.all);
    EXPECT_EQ(from_quick.some, from_ldif.some);
    EXPECT_EQ(from_quick.warnings, from_ldif.warnings);
}

TEST_F(ZucCacheQuick, ARefreshWritesBothForms) {
    lab_.add("repo", {"a.zuk", "alpha", "1.0", "", "First"});
    lab_.add("repo", {"b.zuk", "beta", "2.0", "gtk", "Second\nline", "any", {"alpha"}});
    lab_.index("repo");
    {
        conn_ptr conn = connect(conf_.get());
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    }
    const reading from_quick = connect_and_read();
    EXPECT_TRUE(read_quickly());
    ASSERT_EQ(from_quick.all.size(), 2u);
    fs::remove(quick());
    const reading from_ldif = connect_and_read();
    EXPECT_FALSE(read_quickly());
    EXPECT_EQ(from_quick.all, from_ldif.all);
    EXPECT_EQ(from_quick.some, from_ldif.some);
    EXPECT_EQ(from_quick.warnings, from_ldif.warnings);
}

struct spoil_case {
    const char *what;
    std::function<void(ZucCacheQuick &, std::string &)> spoil;
};

class ZucCacheQuickSpoilt : public ZucCacheQuick, public testing::WithParamInterface<spoil_case> {};

TEST_P(ZucCacheQuickSpoilt, IsPassedOverForTheLdifAndWrittenAnew) {
    write_ldif_cache();
    connect_and_read();
    ASSERT_TRUE(fs::is_regular_file(quick()));
    // What the LDIF gives after the spoiling, the quick form set aside meanwhile.
    std::string bytes = slurp(quick());
    GetParam().spoil(*this, bytes);
    const std::string spoilt = bytes;
    const std::string kept = quick() + ".kept";
    fs::rename(quick(), kept);
    const reading expected = connect_and_read();
    fs::rename(kept, quick());
    spill(quick(), spoilt);

    const reading got = connect_and_read();
    EXPECT_FALSE(read_quickly());
    EXPECT_EQ(got.all, expected.all);
    EXPECT_EQ(got.some, expected.some);
    EXPECT_EQ(got.warnings, expected.warnings);

    // Written anew from the LDIF, and read from then on.
    const reading again = connect_and_read();
    EXPECT_TRUE(read_quickly());
    EXPECT_EQ(again.all, expected.all);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZucCacheQuickSpoilt,
    testing::Values(
        spoil_case{"LdifRewritten",
                   [](ZucCacheQuick &t, std::string &) { t.write_ldif_cache("Rewritten"); }},
        spoil_case{"Truncated", [](ZucCacheQuick &, std::string &b) { b.resize(b.size() / 2); }},
        spoil_case{"Empty", [](ZucCacheQuick &, std::string &b) { b.clear(); }},
        spoil_case{"Garbage",
                   [](ZucCacheQuick &, std::string &b) {
                       for (std::size_t i = 0; i < b.size(); ++i)
                           b[i] = static_cast<char>(i * 131 + 7);
                   }},
        spoil_case{"FlippedByte",
                   [](ZucCacheQuick &, std::string &b) { b[b.size() / 2 + 3] ^= 0x20; }},
        spoil_case{"OtherVersion",
                   [](ZucCacheQuick &, std::string &b) {
                       put32(b, 8, zucbase::kCacheBinaryVersion + 1);
                       reseal(b);
                   }},
        spoil_case{"OffsetOutside",
                   [](ZucCacheQuick &, std::string &b) {
                       // The first record's name, after the header and one architecture...
                       // or two: the offset of the first reference after the tables.
                       const std::uint32_t arches = static_cast<unsigned char>(b[20]);
                       put32(b, 112 + arches * 8, 0x7ffffff0u);
                       reseal(b);
                   }},
        spoil_case{"LengthOutside",
                   [](ZucCacheQuick &, std::string &b) {
                       const std::uint32_t arches = static_cast<unsigned char>(b[20]);
                       put32(b, 112 + arches * 8 + 4, 0xfffffff0u);
                       reseal(b);
                   }}),
    [](const testing::TestParamInfo<spoil_case> &info) { return std::string(info.param.what); });

} // namespace
