// The record of a package file and the state of its signature.
#include <climits>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/crypto_handles.h"
#include "foundation/sha1.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using zumtest::cwd_guard;

// Validity bounds in the cases below are offsets in seconds from now, so a negative bound lies in
// the past: {-2 * kDay, -kDay} is a certificate that ran out a day ago.
constexpr long kDay = zb::kSecondsPerDay;

// The framework builds a fresh fixture object for each test, so each one has its own lab, with an
// empty certificate store and the basic tree ready to pack. A signer stays unknown until the test
// calls lab_.trust.
class ZufInfoTest : public testing::Test {
  protected:
    void SetUp() override { put_basic_tree(lab_); }
    package_lab lab_;
};

TEST_F(ZufInfoTest, GoodPackageVerifiesAndDescribesItsFile) {
    zb::x509_ptr cert = certificate();
    lab_.trust(cert.get());
    const std::string path = lab_.pack("hello.zuk", {}, cert.get());
    zumtest::log_capture log;

    zu::unique_zui zui(zum_zuf_info(lab_.handle(), path.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);
    EXPECT_STREQ(zui->name, "hello");
    EXPECT_STREQ(zui->version, "1.0");
    EXPECT_EQ(zui->arch, ZUM_ARCH_X86_64);
    EXPECT_STREQ(zui->description, "A test package");
    // The size counts the contents of the files below data/ and leaves out info/ and init/. Here
    // that is 20 bytes for the tool script and 10 for its configuration, so 30.
    const auto data = fs::file_size(lab_.tree() + "/data/usr/bin/tool") +
                      fs::file_size(lab_.tree() + "/data/etc/tool.conf");
    EXPECT_EQ(zui->data_size, static_cast<int64_t>(data));
    EXPECT_STREQ(zui->sig_subj, kSigner);
    EXPECT_STREQ(zui->rel_uri, path.c_str());
    // The packed path is given as rel_uri exactly as passed in, while abs_uri must equal the
    // canonical path, with symbolic links resolved.
    EXPECT_EQ(zui->abs_uri, fs::canonical(path).string());
    EXPECT_EQ(zui->file_size, static_cast<int64_t>(fs::file_size(path)));
    char hex[SHA1_HEX_SIZE];
    ASSERT_NE(sha1_file(path.c_str(), SHA1_FMT_HEX, hex), nullptr);
    EXPECT_STREQ(zui->file_hash, hex);
    EXPECT_TRUE(log.has("DEBUG", "Package version: 2"));
    EXPECT_TRUE(log.has("DEBUG", "rc of zus_verify_rsa: 1"));
}

TEST_F(ZufInfoTest, RelativePathKeepsItsFormAndGetsAnAbsoluteOne) {
    const std::string path = lab_.pack("hello.zuk");
    // The working directory belongs to the whole process, so the guard is set up before it is
    // changed.
    cwd_guard cwd;
    fs::current_path(lab_.tmp().path());
    zu::unique_zui zui(zum_zuf_info(nullptr, "hello.zuk", 0));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zui->rel_uri, "hello.zuk");
    EXPECT_EQ(zui->abs_uri, fs::canonical(path).string());
}

// One row of the signature table. trusted installs the signer's certificate in the store, and
// tamper changes the package after signing. An empty message means that the status alone is
// checked.
struct signature_case {
    const char *label;
    zb::validity valid;
    bool trusted;
    bool tamper;
    int status;
    const char *message; // logged at INFO or ERROR
};

// Test names show the label, not the bytes of the case.
void PrintTo(const signature_case &c, std::ostream *os) {
    *os << c.label;
}

// Takes the packed tree from ZufInfoTest::SetUp and adds the table row, so each row runs as a test
// of its own with its own store.
class ZufSignatureTest : public ZufInfoTest, public testing::WithParamInterface<signature_case> {};

TEST_P(ZufSignatureTest, StatusOfTheCheckIsKeptAndTheRecordStillGiven) {
    const signature_case &c = GetParam();
    zb::x509_ptr cert = certificate(c.valid);
    if (c.trusted) lab_.trust(cert.get());
    const std::string path = lab_.pack("pkg.zuk", {}, cert.get());
    if (c.tamper) {
        std::string bytes = zumtest::read_file(path);
        // Picks a byte in the middle of the payload. With a 1000-byte file and the payload at 300
        // this is 300 + 700 / 2 = 650. The description in front stays intact, so the record can
        // still be read and only the signature check notices the flipped bit.
        const std::size_t at = payload_offset(path) + (bytes.size() - payload_offset(path)) / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        write_bytes(path, bytes);
    }
    zumtest::log_capture log;
    zu::unique_zui zui(zum_zuf_info(lab_.handle(), path.c_str(), 1));
    // A failed check is no failure to read the package: the record must come back for every row,
    // with the outcome in sig_status.
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, c.status);
    EXPECT_TRUE(log.has("DEBUG", "rc of zus_verify_rsa: " + std::to_string(c.status)));
    if (*c.message) {
        const bool logged = log.has("INFO", c.message) || log.has("ERROR", c.message);
        EXPECT_TRUE(logged) << c.message;
    }
}

// The labels become test names, for which the framework accepts only letters, digits and
// underscores. unknown_signer has no message because its log line holds a store path that is known
// only at run time; the next test looks for it.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ZufSignatureTest,
    testing::Values(signature_case{"payload_byte_changed",
                                   {},
                                   true,
                                   true,
                                   ZUS_INVALID,
                                   "Failure verifiying package signature"},
                    signature_case{"expired",
                                   {-2 * kDay, -kDay},
                                   true,
                                   false,
                                   ZUS_CERT_EXPIRED,
                                   "Certificate has expired"},
                    signature_case{"not_yet_valid",
                                   {kDay, 2 * kDay},
                                   true,
                                   false,
                                   ZUS_CERT_NOT_YET_VALID,
                                   "Certificate is not yet valid"},
                    signature_case{"unknown_signer", {}, false, false, ZUS_UNTRUSTED, ""}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ZufInfoTest, UnknownSignerNamesTheCertificateItLookedFor) {
    zb::x509_ptr cert = certificate();
    const std::string path = lab_.pack("pkg.zuk", {}, cert.get());
    zumtest::log_capture log;
    zu::unique_zui zui(zum_zuf_info(lab_.handle(), path.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_UNTRUSTED);
    // The store name follows from the subject, so it can be worked out for a certificate that was
    // never installed.
    const std::string store = lab_.file("certstore") + "/" + zb::store_name(cert.get());
    EXPECT_TRUE(log.has("INFO", "Failure reading " + store));
}

TEST_F(ZufInfoTest, MissingSignatureIsStatusMinusOne) {
    struct missing_case {
        zb::attributes extra;
        const char *warning;
    };
    // The subject is looked for before the signature data: with neither present the warning is
    // about the subject, and only a description that has a subject gets as far as the second
    // warning.
    const std::vector<missing_case> cases = {
        {{}, "No signature subject found"},
        {{{"ezukRsaSigSubj", kSigner}}, "No signature data found"},
    };
    const std::string payload = lab_.file("payload");
    write_payload(payload, {{"data", AE_IFDIR, 0755}});
    for (const missing_case &c : cases) {
        zb::attributes desc = basic_description();
        for (const auto &a : c.extra) desc.push_back(a);
        const std::string path = lab_.file("unsigned.zuk");
        // write_package takes no key, so the file holds just the attributes listed in desc. The
        // second case overwrites the file of the first.
        zb::write_package(path, 2, zb::ldif_text(desc), payload);
        zumtest::log_capture log;
        zu::unique_zui zui(zum_zuf_info(lab_.handle(), path.c_str(), 1));
        ASSERT_NE(zui, nullptr);
        EXPECT_EQ(zui->sig_status, ZUS_MISSING);
        EXPECT_TRUE(log.has("WARNING", c.warning));
    }
}

TEST_F(ZufInfoTest, NoCheckWithoutTheFlagOrWithoutAHandle) {
    const std::string path = lab_.pack("pkg.zuk");
    // Either lack is enough to skip the check: a handle with the flag at 0, or the flag at 1
    // without a handle. The cast gives both pairs the same type, which the braced list needs.
    for (auto [h, verify] : {std::pair{lab_.handle(), 0}, std::pair{(zum_handle *)nullptr, 1}}) {
        zumtest::log_capture log;
        zu::unique_zui zui(zum_zuf_info(h, path.c_str(), verify));
        ASSERT_NE(zui, nullptr);
        EXPECT_EQ(zui->sig_status, ZUS_UNCHECKED);
        EXPECT_TRUE(log.has("DEBUG", "Not verifying the package signature"));
        EXPECT_FALSE(log.has("DEBUG", "rc of zus_verify_rsa: -2"));
    }
}

TEST_F(ZufInfoTest, FileHashIsTheFilesOwnWhateverTheDescriptionSays) {
    zb::attributes desc = basic_description();
    // The description claims a well-formed hash of 40 hex digits and a size of 1 byte. Neither may
    // reach the record, whose values must come from the file on disk.
    desc.push_back({"ezukFileHash", std::string(40, 'a')});
    desc.push_back({"ezukFileSize", "1"});
    const std::string payload = lab_.file("payload");
    write_payload(payload, {{"data", AE_IFDIR, 0755}});
    const std::string path = lab_.file("claims.zuk");
    zb::write_package(path, 1, zb::ldif_text(desc), payload);
    zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    char hex[SHA1_HEX_SIZE];
    ASSERT_NE(sha1_file(path.c_str(), SHA1_FMT_HEX, hex), nullptr);
    EXPECT_STREQ(zui->file_hash, hex);
    EXPECT_EQ(zui->file_size, static_cast<int64_t>(fs::file_size(path)));
}

TEST_F(ZufInfoTest, DataAppendedAfterSigningIsInvalid) {
    zb::x509_ptr cert = certificate();
    lab_.trust(cert.get());
    const std::string path = lab_.pack("pkg.zuk", {}, cert.get());
    // The signature covers the payload to the end of the file, so four more bytes break it. The
    // old contents are read in full before write_bytes truncates the file.
    write_bytes(path, zumtest::read_file(path) + "tail");
    zu::unique_zui zui(zum_zuf_info(lab_.handle(), path.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_INVALID);
}

} // namespace
