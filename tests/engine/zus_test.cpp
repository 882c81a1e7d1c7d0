/*
 * Checks signed files against a directory of trusted certificates, then the builder functions that
 * make the keys, certificates, signatures and store files used for it. A typical test puts
 * certificates in the fixture's scratch store, signs a payload, writes it behind a fixed header
 * and runs the check from the payload's offset to the end of the file. Results are judged by the
 * status, the log lines and where the stream is left. The RSA keys are shared by a whole suite,
 * while the store, handle and log belong to one test, so a loop over cases has to reset whatever
 * an earlier case could leave behind.
 */
#include "engine/zus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "engine/zum.h"
#include "foundation/crypto_handles.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"
#include "tools/zuk-build/zb_keys.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::tz_guard;

// The check compares the subject as text and not only as a parsed name, so this has to be spelled
// the way the certificate's subject is written out.
constexpr const char *kSigner = "/C=DE/O=Example/CN=Packager";
// Its length is the offset at which signing and checking begin. It must hold no zero byte, because
// the offset is taken with strlen.
constexpr const char *kHeader = "ZUKHDR00042 description text that the signature leaves out\n";

// The generator has a fixed seed, so equal lengths give equal bytes and a shorter payload is the
// start of a longer one. The bytes take any value, zero included, so the length must travel with
// the data.
std::string payload_text(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Returns the certificate as PEM text, or an empty string when it cannot be written.
std::string pem_of(const X509 *cert) {
    zu::c_ptr<BIO, BIO_free_all> mem(BIO_new(BIO_s_mem()));
    if (!mem || !PEM_write_bio_X509(mem.get(), cert)) return {};
    char *data = nullptr;
    long len = BIO_get_mem_data(mem.get(), &data);
    // The memory belongs to the BIO, so the text is copied out before the BIO is freed on return.
    return std::string(data, static_cast<std::size_t>(len));
}

// True when text is a date and time "YYYY-MM-DD hh:mm:ss" (a space may pad the year).
bool is_date_time(std::string_view text) {
    // A # stands for a digit and any other character for itself. The text must be exactly 19
    // characters long, so "2020-1-01 05:30:00" already fails on its length.
    constexpr std::string_view mask = "####-##-## ##:##:##";
    if (text.size() != mask.size()) return false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // The whole condition is true for a character that does not fit. A space in place of a
        // digit passes only in the first four positions, where the year is padded.
        if (mask[i] == '#' ? !(digit || (i < 4 && text[i] == ' ')) : text[i] != mask[i])
            return false;
    }
    return true;
}

// A scratch certificate store, an engine handle on it, and a log file that records every
// level and nothing else.
class ZusTest : public testing::Test {
  protected:
    // ZbKeysTest inherits this function, so it runs once for each of the two suites: the second
    // suite starts with a new key after the first has released its own.
    static void SetUpTestSuite() { key_ = zb::make_rsa_key(); }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
    }

    void SetUp() override {
        store_ = tmp_.file("certstore");
        fs::create_directories(store_);
        // The check finds the store through the handle's directory map, so a map with this single
        // entry stands in for a handle from zum_open.
        handle_.dirs = ekva_init(6);
        ASSERT_NE(handle_.dirs, nullptr);
        ASSERT_GT(ekva_addval(&handle_.dirs, "certstore", store_.c_str(), EKVA_REPLACE), 0);
        // The log capture is a member and so is built before SetUp runs. Without the global log it
        // installs, the tests that look for lines would have nothing to read.
        ASSERT_NE(llog, nullptr);
    }
    void TearDown() override { ekva_free(handle_.dirs); }

    // Certificate of subject for key installed in the store the way zuk-build trust does.
    std::string trust(const std::string &subject, EVP_PKEY *key, zb::validity valid = {}) {
        // The certificate passes through signer.pem, which each call overwrites. Installing the
        // same subject again replaces its earlier certificate, so a test can call this repeatedly
        // with other dates.
        zb::x509_ptr cert = zb::make_certificate(key, subject, valid);
        std::string pem = tmp_.file("signer.pem");
        zb::write_certificate(cert.get(), pem);
        return zb::trust(pem, store_);
    }
    std::string store_path_of(const std::string &subject) {
        // The name depends on the subject alone, so a certificate made on the spot and thrown away
        // is enough. The result is the plain HASH.crt path, never a numbered one, and nothing is
        // written.
        zb::x509_ptr cert = zb::make_certificate(key_.get(), subject, {});
        return store_ + "/" + zb::store_name(cert.get());
    }

    // A file holding a header the signature does not cover, then the payload.
    std::string write_package(const std::string &payload) {
        // Each call writes the same path, so a test that needs an earlier package must be done
        // with it first.
        return tmp_.write("pkg.zuk", std::string(kHeader) + payload);
    }

    // Runs the check on path from the payload's offset; the stream stays open for looking at.
    int check(const char *subject, const bytes &sig, const std::string &path) {
        // Closes the stream of the previous call. The new one stays in the fixture so that a test
        // can see how far the check has read.
        fp_.reset(std::fopen(path.c_str(), "rb"));
        // 99 reports that the file could not be opened or positioned and that no check was run.
        if (!fp_ || std::fseek(fp_.get(), static_cast<long>(std::strlen(kHeader)), SEEK_SET))
            return 99;
        // An empty vector may return any pointer from data(), so an empty signature is passed as a
        // definite null with length 0.
        return zus_fverify_rsa(&handle_, subject, sig.empty() ? nullptr : sig.data(),
                               static_cast<uint32_t>(sig.size()), fp_.get());
    }

    // Log lines as "[LEVEL] message", without time stamps and start-up lines.
    std::vector<std::string> logged() const { return log_.tagged(); }
    // The line must match in full, with its level tag. logged_part further down accepts a part of
    // a line.
    bool logged(const std::string &line) const {
        for (const auto &l : logged())
            if (l == line) return true;
        return false;
    }

    // A second key, made only by the tests that need one.
    static EVP_PKEY *other_key() {
        // Made on first use and then kept until the suite ends.
        if (!other_key_) other_key_ = zb::make_rsa_key();
        return other_key_.get();
    }

    static inline zb::pkey_ptr key_;
    static inline zb::pkey_ptr other_key_;
    // Members are destroyed in reverse order: the stream closes first and the scratch directory
    // goes last, after everything that uses files in it.
    zumtest::TmpDir tmp_;
    std::string store_;
    zumtest::log_capture log_;
    zum_handle handle_{};
    zu::unique_file fp_;
};

// One signed package and how it is spoiled. tamper runs after signing and may change the payload,
// the signature or both; nullptr leaves them as signed. It is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct verify_case {
    const char *label;
    zb::validity valid;
    bool other_key_signs;
    void (*tamper)(std::string &payload, bytes &sig);
    int expected;
    const char *message;
};

// The rows with shifted dates carry a good signature, so their status can only come from the
// validity period. In the last row both bounds fail, as the period starts in an hour and ended an
// hour ago, and the start is the one reported. The indexes 12345 and 100 lie inside the 20000-byte
// payload and the 256-byte signature.
const std::vector<verify_case> kVerifyCases = {
    {"verified", {}, false, nullptr, ZUS_VERIFIED, "[DEBUG] Package signature succesfuly verified"},
    {"one payload byte changed",
     {},
     false,
     [](std::string &p, bytes &) { p[12345] ^= 1; },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"data appended after signing",
     {},
     false,
     [](std::string &p, bytes &) { p += '\n'; },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"payload cut short",
     {},
     false,
     [](std::string &p, bytes &) { p.pop_back(); },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"signature one byte short",
     {},
     false,
     [](std::string &, bytes &s) { s.pop_back(); },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"signature one byte long",
     {},
     false,
     [](std::string &, bytes &s) { s.push_back(0); },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"signature empty",
     {},
     false,
     [](std::string &, bytes &s) { s.clear(); },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"signature bit flipped",
     {},
     false,
     [](std::string &, bytes &s) { s[100] ^= 0x10; },
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"signed by another key",
     {},
     true,
     nullptr,
     ZUS_INVALID,
     "[ERROR] Failure verifiying package signature"},
    {"certificate expired",
     {-7200, -3600},
     false,
     nullptr,
     ZUS_CERT_EXPIRED,
     "[INFO] Certificate has expired"},
    {"certificate not yet valid",
     {3600, 7200},
     false,
     nullptr,
     ZUS_CERT_NOT_YET_VALID,
     "[INFO] Certificate is not yet valid"},
    {"not yet valid is told before expired",
     {3600, -3600},
     false,
     nullptr,
     ZUS_CERT_NOT_YET_VALID,
     "[INFO] Certificate is not yet valid"},
};

TEST_F(ZusTest, ChecksSignatureAndValidity) {
    const std::string signed_payload = payload_text(20000);
    for (const auto &c : kVerifyCases) {
        SCOPED_TRACE(c.label);
        // Lines pile up over a test, and several rows expect the same message, so a line from an
        // earlier row could pass for this one.
        log_.clear();
        // Replaces the certificate of the previous row, so the store holds a single one with this
        // row's dates.
        trust(kSigner, key_.get(), c.valid);
        std::string payload = signed_payload;
        // Signed before tampering. With the other key the subject is still found in the store, so
        // the result is ZUS_INVALID and not ZUS_UNTRUSTED.
        bytes sig =
            zb::sign(c.other_key_signs ? other_key() : key_.get(), payload.data(), payload.size());
        if (c.tamper) c.tamper(payload, sig);
        std::string path = write_package(payload);

        EXPECT_EQ(check(kSigner, sig, path), c.expected);
        EXPECT_TRUE(logged(c.message)) << c.message;
        // Only these two outcomes are held to the amount read. The count is that of the payload
        // after tampering: 20001 bytes with the appended newline, 19999 with the last byte cut
        // off.
        if (c.expected == ZUS_VERIFIED || c.expected == ZUS_INVALID) {
            EXPECT_TRUE(logged("[DEBUG] zus_vferify_rsa: Got " + std::to_string(payload.size()) +
                               " bytes of package data"));
            // Read to the end and left there.
            EXPECT_EQ(std::ftell(fp_.get()), static_cast<long>(fs::file_size(path)));
            EXPECT_EQ(std::fgetc(fp_.get()), EOF);
        }
    }
}

TEST_F(ZusTest, LogsEveryStepOfASuccessfulCheck) {
    std::string installed = trust(kSigner, key_.get());
    std::string payload = payload_text(100);
    std::string path = write_package(payload);
    ASSERT_EQ(check(kSigner, zb::sign(key_.get(), payload.data(), payload.size()), path),
              ZUS_VERIFIED);

    std::vector<std::string> lines = logged();
    // The full sequence at every level, in order: the subject, the file tried, the two dates, the
    // validity, the key, the signature, the byte count and the result. A line added to the check
    // or moved in it has to be changed here too.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], std::string("[DEBUG] zus_fverify_rsa: verifiy of ") + kSigner);
    EXPECT_EQ(lines[1], "[DEBUG] zus_fverify_rsa: Will look for " + installed);
    const std::string from = "[DEBUG] zus_vferify_rsa: Valid from: ";
    const std::string until = "[DEBUG] zus_vferify_rsa: Valid until: ";
    // The dates depend on when the test runs, so only their form is checked. The prefix test comes
    // first and keeps substr within the line.
    EXPECT_TRUE(lines[2].rfind(from, 0) == 0 && is_date_time(lines[2].substr(from.size())))
        << lines[2];
    EXPECT_TRUE(lines[3].rfind(until, 0) == 0 && is_date_time(lines[3].substr(until.size())))
        << lines[3];
    EXPECT_EQ(lines[4], "[DEBUG] zus_vferify_rsa: Certificate is valid");
    EXPECT_EQ(lines[5], "[DEBUG] X509_get_pubkey: Successfully loaded public key");
    EXPECT_EQ(lines[6], "[DEBUG] BIO_get_md_ctx: Successfully loaded signature");
    EXPECT_EQ(lines[7], "[DEBUG] zus_vferify_rsa: Got 100 bytes of package data");
    EXPECT_EQ(lines[8], "[DEBUG] Package signature succesfuly verified");
}

TEST_F(ZusTest, ValidityIsLoggedInLocalTime) {
    zb::x509_ptr cert = zb::make_certificate(key_.get(), kSigner, {});
    // Fixed dates make the logged text predictable in each zone.
    ASSERT_EQ(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "20200101000000Z"), 1);
    ASSERT_EQ(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "20600630120000Z"), 1);
    // Changing the dates breaks the certificate's own signature, so it is signed again before it
    // is written.
    ASSERT_GT(X509_sign(cert.get(), key_.get(), EVP_sha256()), 0);
    // Written straight to the store name, because the trust helper would make a certificate with
    // dates of its own.
    zb::write_certificate(cert.get(), store_ + "/" + zb::store_name(cert.get()));
    std::string payload = payload_text(10);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    std::string path = write_package(payload);

    struct zone {
        const char *tz;
        const char *from;
        const char *until;
    };
    // A POSIX zone string counts its offset westward, so XST-5:30 lies 5 hours 30 minutes ahead of
    // UTC: 12:00:00 UTC is logged as 17:30:00. The two zones expect different lines, so the log
    // need not be cleared in between.
    for (const auto &z :
         std::vector<zone>{{"UTC0", "2020-01-01 00:00:00", "2060-06-30 12:00:00"},
                           {"XST-5:30", "2020-01-01 05:30:00", "2060-06-30 17:30:00"}}) {
        SCOPED_TRACE(z.tz);
        tz_guard guard(z.tz);
        EXPECT_EQ(check(kSigner, sig, path), ZUS_VERIFIED);
        EXPECT_TRUE(logged(std::string("[DEBUG] zus_vferify_rsa: Valid from: ") + z.from));
        EXPECT_TRUE(logged(std::string("[DEBUG] zus_vferify_rsa: Valid until: ") + z.until));
    }
}

TEST_F(ZusTest, AcceptsATrustedCertificateBlock) {
    zb::x509_ptr cert = zb::make_certificate(key_.get(), kSigner, {});
    std::string path = store_ + "/" + zb::store_name(cert.get());
    {
        // The inner block closes the BIO, and with it the file, before the text is read back
        // below.
        zu::c_ptr<BIO, BIO_free_all> out(BIO_new_file(path.c_str(), "w"));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(PEM_write_bio_X509_AUX(out.get(), cert.get()), 1);
    }
    // Makes sure that the file really has the other kind of PEM block; with an ordinary one the
    // test would prove nothing new.
    ASSERT_NE(zumtest::read_file(path).find("BEGIN TRUSTED CERTIFICATE"), std::string::npos);
    std::string payload = payload_text(5000);
    std::string pkg = write_package(payload);
    EXPECT_EQ(check(kSigner, zb::sign(key_.get(), payload.data(), payload.size()), pkg),
              ZUS_VERIFIED);
}

// One state of the signer's store file, all of which must end in ZUS_UNTRUSTED.
struct store_case {
    const char *label;
    // Puts something (or nothing) at the signer's store path; pem is the signer's real one.
    void (*prepare)(const std::string &path, const std::string &pem, const std::string &other);
    const char *message; // "" for "Failure reading <path>"
};

// Plants any text at a path, replacing what was there. Unlike zb::trust it accepts content that is
// no certificate, and it puts it under exactly the name given.
void write_text(const std::string &path, const std::string &text) {
    zu::unique_file f(std::fopen(path.c_str(), "wb"));
    if (f) std::fwrite(text.data(), 1, text.size(), f.get());
}

const std::vector<store_case> kStoreCases = {
    {"no certificate", [](const std::string &, const std::string &, const std::string &) {}, ""},
    {"empty file",
     [](const std::string &p, const std::string &, const std::string &) { write_text(p, ""); }, ""},
    {"binary garbage",
     [](const std::string &p, const std::string &, const std::string &) {
         // The length is given because the first byte is zero; built from the literal alone, the
         // string would be empty.
         write_text(p, std::string("\x00\x01\xff garbage \x30\x82", 14));
     },
     ""},
    {"truncated PEM",
     [](const std::string &p, const std::string &pem, const std::string &) {
         // Half of the text keeps the BEGIN line but loses the END line.
         write_text(p, pem.substr(0, pem.size() / 2));
     },
     ""},
    {"damaged base64",
     [](const std::string &p, const std::string &pem, const std::string &) {
         std::string bad = pem;
         // The exclamation mark is not in the base64 alphabet, so the armour is whole but its body
         // cannot be decoded.
         bad[bad.size() / 2] = '!';
         write_text(p, bad);
     },
     ""},
    {"DER bytes inside the armour cut short",
     [](const std::string &p, const std::string &pem, const std::string &) {
         std::size_t body = pem.find('\n') + 1;
         // Keeps the BEGIN line and 64 characters of the body, which decode to 48 bytes, then
         // closes the armour properly. The PEM layer is thus sound and the certificate inside it
         // ends too early.
         write_text(p,
                    pem.substr(0, body) + pem.substr(body, 64) + "\n-----END CERTIFICATE-----\n");
     },
     ""},
    {"encrypted PEM header",
     [](const std::string &p, const std::string &pem, const std::string &) {
         std::size_t body = pem.find('\n') + 1;
         // Announces an encrypted body while the real one follows unchanged. Such a file must be
         // refused like any other unreadable one.
         write_text(p, pem.substr(0, body) +
                           "Proc-Type: 4,ENCRYPTED\n"
                           "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
                           pem.substr(body));
     },
     ""},
    {"public key instead of a certificate",
     [](const std::string &p, const std::string &, const std::string &) {
         write_text(p, "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n"
                       "-----END PUBLIC KEY-----\n");
     },
     ""},
    {"a directory",
     [](const std::string &p, const std::string &, const std::string &) {
         fs::create_directory(p);
     },
     ""},
    {"another subject's certificate under the signer's name",
     [](const std::string &p, const std::string &, const std::string &other) {
         write_text(p, other);
     },
     "[INFO] Subjects do not match"},
};

TEST_F(ZusTest, UntrustedWhenTheStoreHasNoGoodCertificate) {
    // Both certificates share one key, so for the planted one nothing but the subject can tell
    // them apart.
    zb::x509_ptr cert = zb::make_certificate(key_.get(), kSigner, {});
    zb::x509_ptr other = zb::make_certificate(key_.get(), "/C=DE/O=Example/CN=Someone Else", {});
    const std::string pem = pem_of(cert.get());
    const std::string other_pem = pem_of(other.get());
    const std::string path = store_ + "/" + zb::store_name(cert.get());
    std::string payload = payload_text(300);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    std::string pkg = write_package(payload);

    for (const auto &c : kStoreCases) {
        SCOPED_TRACE(c.label);
        // remove_all copes with both a file and the directory that one of the cases leaves at this
        // path.
        fs::remove_all(path);
        c.prepare(path, pem, other_pem);
        CaptureStderr();
        EXPECT_EQ(check(kSigner, sig, pkg), ZUS_UNTRUSTED);
        // Files that cannot be read are a matter for the log; nothing may appear on standard
        // error.
        EXPECT_EQ(GetCapturedStderr(), "");
        std::string message = *c.message ? c.message : "[INFO] Failure reading " + path;
        EXPECT_TRUE(logged(message)) << message;
    }
}

// A subject to ask for, the log line it leads to ("" for the usual failure to read the store file)
// and the exact text expected on standard error.
struct subject_case {
    const char *subject;
    const char *message;
    const char *complaint;
};

TEST_F(ZusTest, UntrustedWhenTheSubjectIsMalformedOrDiffers) {
    // The signer is installed and the signature is good, so the subject text alone decides each
    // case.
    trust(kSigner, key_.get());
    std::string payload = payload_text(64);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    std::string pkg = write_package(payload);

    // The first four cannot be parsed as a name. The next three parse to the installed signer's
    // name, so its file is found, but the text differs from the certificate's: an unknown element,
    // a needless escape, or commonName for CN. The last is well formed and simply not installed.
    const std::vector<subject_case> cases = {
        {"CN=Packager", "[INFO] Failure parsing signer CN=Packager",
         "Subject does not start with '/'.\n"},
        {"/C=DE/O=Example/CN", "[INFO] Failure parsing signer /C=DE/O=Example/CN",
         "end of string encountered while processing type of subject name element #2\n"},
        {"/C=DE/O=Example/CN=Packager\\",
         "[INFO] Failure parsing signer /C=DE/O=Example/CN=Packager\\",
         "escape character at end of string\n"},
        {"/C=DEU/CN=Packager", "[INFO] Failure parsing signer /C=DEU/CN=Packager", ""},
        // Same name once the unknown element is skipped, but not the same text.
        {"/XYZ=1/C=DE/O=Example/CN=Packager", "[INFO] Subjects do not match",
         "Subject Attribute XYZ has no known NID, skipped\n"},
        {"/C=DE/O=Exa\\mple/CN=Packager", "[INFO] Subjects do not match", ""},
        {"/C=DE/O=Example/commonName=Packager", "[INFO] Subjects do not match", ""},
        {"/C=DE/O=Example/CN=Nobody", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject);
        CaptureStderr();
        EXPECT_EQ(check(c.subject, sig, pkg), ZUS_UNTRUSTED);
        EXPECT_EQ(GetCapturedStderr(), c.complaint);
        std::string message =
            *c.message ? c.message : "[INFO] Failure reading " + store_path_of(c.subject);
        EXPECT_TRUE(logged(message)) << message;
    }
}

// OpenSSL 3 writes a '/' inside a value escaped, so such a signer is named by the escaped
// text; the unescaped text names another signer.
TEST_F(ZusTest, SignerWithASlashInAValueIsNamedEscaped) {
    const char *escaped = "/C=DE/O=a\\/b/CN=Packager";
    // The C++ literal holds a single backslash, which keeps the slash inside the value of O. This
    // is the text under which the signer must be asked for.
    trust(escaped, key_.get());
    std::string payload = payload_text(64);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    std::string pkg = write_package(payload);

    EXPECT_EQ(check(escaped, sig, pkg), ZUS_VERIFIED);
    CaptureStderr();
    EXPECT_EQ(check("/C=DE/O=a/b/CN=Packager", sig, pkg), ZUS_UNTRUSTED);
    // Read that way the type is "b/CN", unknown and left out: the signer is /C=DE/O=a.
    EXPECT_EQ(GetCapturedStderr(), "Subject Attribute b/CN has no known NID, skipped\n");
    // With the unknown element dropped, the name hashes to the store file of /C=DE/O=a, which does
    // not exist.
    EXPECT_TRUE(logged("[INFO] Failure reading " + store_path_of("/C=DE/O=a")));
}

TEST_F(ZusTest, MissingArgumentsGiveCodesWithoutACheck) {
    trust(kSigner, key_.get());
    std::string payload = payload_text(64);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    std::string pkg = write_package(payload);
    zu::unique_file fp(std::fopen(pkg.c_str(), "rb"));
    ASSERT_NE(fp, nullptr);

    // The missing subject has a status of its own: without a name nobody can be trusted, whereas a
    // missing handle or stream means that no check took place.
    EXPECT_EQ(zus_fverify_rsa(&handle_, nullptr, sig.data(), sig.size(), fp.get()), ZUS_UNTRUSTED);
    EXPECT_EQ(zus_fverify_rsa(nullptr, kSigner, sig.data(), sig.size(), fp.get()), ZUS_UNCHECKED);
    EXPECT_EQ(zus_fverify_rsa(&handle_, kSigner, sig.data(), sig.size(), nullptr), ZUS_UNCHECKED);
    // A signature pointer of NULL is no signature at all, whatever the length says.
    std::fseek(fp.get(), static_cast<long>(std::strlen(kHeader)), SEEK_SET);
    EXPECT_EQ(zus_fverify_rsa(&handle_, kSigner, nullptr, 256, fp.get()), ZUS_INVALID);

    // First a map without a certstore entry, then no map at all. Both lack a place to look for
    // certificates and give the same status.
    zum_handle no_store{};
    no_store.dirs = ekva_init(2);
    ASSERT_NE(no_store.dirs, nullptr);
    EXPECT_EQ(zus_fverify_rsa(&no_store, kSigner, sig.data(), sig.size(), fp.get()), ZUS_UNCHECKED);
    ekva_free(no_store.dirs);
    // Freeing does not clear the member, and the next call must see a null map and not a dangling
    // pointer.
    no_store.dirs = nullptr;
    EXPECT_EQ(zus_fverify_rsa(&no_store, kSigner, sig.data(), sig.size(), fp.get()), ZUS_UNCHECKED);
}

TEST_F(ZusTest, WorksWithoutALog) {
    llog = nullptr; // the capture still frees its handle
    trust(kSigner, key_.get());
    std::string payload = payload_text(64);
    bytes sig = zb::sign(key_.get(), payload.data(), payload.size());
    EXPECT_EQ(check(kSigner, sig, write_package(payload)), ZUS_VERIFIED);
    // One changed bit shows that the check still tells good from bad when it has nowhere to log.
    sig[0] ^= 1;
    EXPECT_EQ(check(kSigner, sig, write_package(payload)), ZUS_INVALID);
}

// The SHA-256 check finds, trusts and dates the signer as the SHA-1 one does; the digest is
// what it verifies the data with.
struct sha256_case {
    // As in verify_case, with two switches of its own: whether the signer is installed at all, and
    // whether the data is signed with SHA-1 instead. An empty message again stands for the failure
    // to read the store file.
    const char *label;
    zb::validity valid;
    bool trusted;
    bool sha1_signature; // the data signed with the other digest
    void (*tamper)(std::string &data);
    int expected;
    const char *message;
};

// In the SHA-1 row the key, the data and the certificate are all right, so the digest is the only
// reason for ZUS_INVALID.
const std::vector<sha256_case> kSha256Cases = {
    {"verified", {}, true, false, nullptr, ZUS_VERIFIED, "[DEBUG] Signature successfully verified"},
    {"data changed after signing",
     {},
     true,
     false,
     [](std::string &d) { d[7] ^= 1; },
     ZUS_INVALID,
     "[ERROR] Failure verifying signature"},
    {"a SHA-1 signature of the same data",
     {},
     true,
     true,
     nullptr,
     ZUS_INVALID,
     "[ERROR] Failure verifying signature"},
    {"signer not in the store", {}, false, false, nullptr, ZUS_UNTRUSTED, ""},
    {"certificate expired",
     {-7200, -3600},
     true,
     false,
     nullptr,
     ZUS_CERT_EXPIRED,
     "[INFO] Certificate has expired"},
    {"certificate not yet valid",
     {3600, 7200},
     true,
     false,
     nullptr,
     ZUS_CERT_NOT_YET_VALID,
     "[INFO] Certificate is not yet valid"},
};

TEST_F(ZusTest, Sha256SignaturesAreCheckedLikePackageSignatures) {
    const std::string signed_data = payload_text(3000);
    for (const auto &c : kSha256Cases) {
        SCOPED_TRACE(c.label);
        log_.clear();
        // The store is emptied for every case, because the row without a trusted signer must not
        // find the certificate of an earlier row.
        fs::remove_all(store_);
        fs::create_directories(store_);
        if (c.trusted) trust(kSigner, key_.get(), c.valid);
        std::string data = signed_data;
        bytes sig = c.sha1_signature ? zb::sign(key_.get(), data.data(), data.size())
                                     : zb::sign_sha256(key_.get(), data.data(), data.size());
        if (c.tamper) c.tamper(data);
        const std::string path = write_package(data);
        // The fixture's check() runs the SHA-1 function, so the stream is opened and positioned
        // here in the same way.
        fp_.reset(std::fopen(path.c_str(), "rb"));
        ASSERT_NE(fp_, nullptr);
        ASSERT_EQ(std::fseek(fp_.get(), static_cast<long>(std::strlen(kHeader)), SEEK_SET), 0);

        EXPECT_EQ(zus_fverify_rsa_sha256(&handle_, kSigner, sig.data(),
                                         static_cast<uint32_t>(sig.size()), fp_.get()),
                  c.expected);
        const std::string message =
            *c.message ? c.message : "[INFO] Failure reading " + store_path_of(kSigner);
        EXPECT_TRUE(logged(message)) << message;
        // Written at the start of the check and therefore expected for every outcome.
        EXPECT_TRUE(logged(std::string("[DEBUG] zus_fverify_rsa_sha256: verifiy of ") + kSigner));
        if (c.expected == ZUS_VERIFIED || c.expected == ZUS_INVALID) {
            EXPECT_TRUE(logged("[DEBUG] zus_fverify_rsa_sha256: Got " +
                               std::to_string(data.size()) + " bytes of signed data"));
            EXPECT_EQ(std::fgetc(fp_.get()), EOF);
        }
    }
}

// A SHA-256 signature is no package signature: each check takes only its own digest.
TEST_F(ZusTest, EachDigestVerifiesOnlyItsOwnSignatures) {
    // One key, one certificate and one piece of data serve both digests, so a mismatch can only
    // come from the digest.
    trust(kSigner, key_.get());
    const std::string data = payload_text(500);
    const std::string path = write_package(data);
    const bytes sha256 = zb::sign_sha256(key_.get(), data.data(), data.size());
    EXPECT_EQ(check(kSigner, sha256, path), ZUS_INVALID);
    EXPECT_EQ(check(kSigner, zb::sign(key_.get(), data.data(), data.size()), path), ZUS_VERIFIED);

    // Missing arguments give the same codes as the SHA-1 check.
    zu::unique_file fp(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(fp, nullptr);
    // These calls return before any data matters, so the stream is left at the start of the file.
    const auto n = static_cast<uint32_t>(sha256.size());
    EXPECT_EQ(zus_fverify_rsa_sha256(&handle_, nullptr, sha256.data(), n, fp.get()), ZUS_UNTRUSTED);
    EXPECT_EQ(zus_fverify_rsa_sha256(nullptr, kSigner, sha256.data(), n, fp.get()), ZUS_UNCHECKED);
    EXPECT_EQ(zus_fverify_rsa_sha256(&handle_, kSigner, sha256.data(), n, nullptr), ZUS_UNCHECKED);
}

// What a candidate file of the store holds, for the lookup cases below.
enum class held {
    signer,          // the signer's certificate, as keygen makes it
    impostor,        // a certificate of another subject (same key, so only the subject tells)
    garbage,         // not a certificate
    directory,       // a directory where a certificate file would be
    expired,         // the signer's, out of its time
    not_yet_valid,   // the signer's, not yet in its time
    cert_sign_only,  // the signer's, key usage keyCertSign only
    non_repudiation, // the signer's, key usage nonRepudiation only
    server_auth,     // the signer's, extended key usage serverAuth only
    code_signing,    // the signer's, extended key usage codeSigning
    any_purpose,     // the signer's, extended key usage anyExtendedKeyUsage
    no_extensions,   // the signer's, without any extension
};

// The signer's certificate with its extensions replaced: key usage ku and extended key usage
// xku ("" for none of either).
zb::x509_ptr with_usage(EVP_PKEY *key, const char *ku, const char *xku) {
    // Starts from an ordinary certificate, and the loop below removes its extensions by deleting
    // the first one until none is left. Returns null when an extension cannot be made or added, or
    // when signing fails.
    zb::x509_ptr cert = zb::make_certificate(key, kSigner, {});
    while (X509_get_ext_count(cert.get()) > 0) X509_EXTENSION_free(X509_delete_ext(cert.get(), 0));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it is signed by its own key.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_key_usage, ku}, std::pair{NID_ext_key_usage, xku}}) {
        if (!*value) continue;
        // X509_add_ext stores a copy, so the extension made here stays owned by the pointer and is
        // freed on each round.
        zu::x509_ext_ptr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        if (!ext || !X509_add_ext(cert.get(), ext.get(), -1)) return nullptr;
    }
    // The extensions are part of the signed content, so the signature is made last.
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Every certificate here is made with the same key, so whichever is picked would verify the data.
// What decides a lookup case is then the subject, the usage or the dates.
std::string content_of(held what, EVP_PKEY *key) {
    constexpr long kHour = 3600;
    switch (what) {
    case held::signer:
        return pem_of(zb::make_certificate(key, kSigner, {}).get());
    case held::impostor:
        return pem_of(zb::make_certificate(key, "/C=DE/O=Example/CN=Impostor", {}).get());
    case held::garbage:
        // Proper armour around text that is not base64, so the file looks like a certificate until
        // it is decoded.
        return "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
    case held::directory:
        // A directory has no content. The caller creates it before asking for any text.
        return {};
    case held::expired:
        return pem_of(zb::make_certificate(key, kSigner, {-2 * kHour, -kHour}).get());
    case held::not_yet_valid:
        return pem_of(zb::make_certificate(key, kSigner, {kHour, 2 * kHour}).get());
    case held::cert_sign_only:
        return pem_of(with_usage(key, "critical,keyCertSign", "").get());
    case held::non_repudiation:
        return pem_of(with_usage(key, "critical,nonRepudiation", "").get());
    case held::server_auth:
        // The key usage allows signatures, which leaves the extended key usage as the only reason
        // for a refusal.
        return pem_of(with_usage(key, "digitalSignature", "serverAuth").get());
    case held::code_signing:
        // codeSigning stands next to serverAuth: one fitting purpose in the list is enough.
        return pem_of(with_usage(key, "digitalSignature", "serverAuth,codeSigning").get());
    case held::any_purpose:
        return pem_of(with_usage(key, "", "anyExtendedKeyUsage").get());
    case held::no_extensions:
        return pem_of(with_usage(key, "", "").get());
    }
    return {};
}

// One store file: its number (-1 for HASH.crt) and what it holds.
struct slot {
    // With a hash of HASH, -1 means HASH.crt, 0 means HASH.0.crt, 1 means HASH.1.crt and so on.
    int n;
    held what;
};

// The files of a store, the status they lead to and a part of a log line, which need not be a
// whole one.
struct lookup_case {
    const char *label;
    std::vector<slot> store;
    int expected;
    const char *message; // a line the check must log ("" for none in particular)
};

const std::vector<lookup_case> kLookupCases = {
    {"impostor under the hash, signer next",
     {{-1, held::impostor}, {0, held::signer}},
     ZUS_VERIFIED,
     "[INFO] Subjects do not match"},
    {"only the impostor", {{-1, held::impostor}}, ZUS_UNTRUSTED, "[INFO] Subjects do not match"},
    {"two impostors, signer third",
     {{-1, held::impostor}, {0, held::impostor}, {1, held::signer}},
     ZUS_VERIFIED,
     ""},
    {"the walk ends at the first missing number",
     {{-1, held::impostor}, {0, held::impostor}, {2, held::signer}},
     ZUS_UNTRUSTED,
     ""},
    {"no HASH.crt, signer numbered", {{0, held::signer}}, ZUS_VERIFIED, ""},
    {"damaged file passed over", {{-1, held::garbage}, {0, held::signer}}, ZUS_VERIFIED, ""},
    {"numbered directory passed over",
     {{-1, held::impostor}, {0, held::directory}, {1, held::signer}},
     ZUS_VERIFIED,
     ""},
    {"key usage without digitalSignature",
     {{-1, held::cert_sign_only}},
     ZUS_UNTRUSTED,
     "does not allow signing"},
    {"unfit key usage passed over",
     {{-1, held::cert_sign_only}, {0, held::signer}},
     ZUS_VERIFIED,
     "does not allow signing"},
    {"key usage nonRepudiation", {{-1, held::non_repudiation}}, ZUS_VERIFIED, ""},
    {"extended key usage serverAuth only",
     {{-1, held::server_auth}},
     ZUS_UNTRUSTED,
     "does not allow signing"},
    {"extended key usage with codeSigning", {{-1, held::code_signing}}, ZUS_VERIFIED, ""},
    {"extended key usage anyExtendedKeyUsage", {{-1, held::any_purpose}}, ZUS_VERIFIED, ""},
    {"no extensions at all", {{-1, held::no_extensions}}, ZUS_VERIFIED, ""},
    {"expired certificate, renewed one next",
     {{-1, held::expired}, {0, held::signer}},
     ZUS_VERIFIED,
     "[INFO] Certificate has expired"},
    {"impostor, then the signer's expired certificate",
     {{-1, held::impostor}, {0, held::expired}},
     ZUS_CERT_EXPIRED,
     "[INFO] Certificate has expired"},
    {"the first validity failure is the one reported",
     {{-1, held::not_yet_valid}, {0, held::expired}},
     ZUS_CERT_NOT_YET_VALID,
     "[INFO] Certificate has expired"},
    {"a validity failure outranks a later impostor",
     {{-1, held::expired}, {0, held::impostor}},
     ZUS_CERT_EXPIRED,
     "[INFO] Subjects do not match"},
};

// Finds a part of a line where logged() wants the whole, since the usage message is given in the
// table without its surrounding text.
bool logged_part(const std::vector<std::string> &lines, const std::string &part) {
    for (const auto &l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(ZusTest, EveryCandidateOfTheHashIsTriedForBothDigests) {
    const std::string base = store_path_of(kSigner);
    // Dropping four characters turns HASH.crt into HASH, to which a number and the ending are
    // added again, as in HASH.0.crt.
    const std::string stem = base.substr(0, base.size() - 4); // without ".crt"
    const std::string data = payload_text(2000);
    const std::string path = write_package(data);
    // The data and both signatures stay the same for all cases; only the store changes.
    const bytes sha1 = zb::sign(key_.get(), data.data(), data.size());
    const bytes sha256 = zb::sign_sha256(key_.get(), data.data(), data.size());

    for (const auto &c : kLookupCases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(store_);
        fs::create_directories(store_);
        for (const slot &s : c.store) {
            const std::string file = s.n < 0 ? base : stem + "." + std::to_string(s.n) + ".crt";
            if (s.what == held::directory) {
                fs::create_directory(file);
                continue;
            }
            const std::string pem = content_of(s.what, key_.get());
            // An empty text means that the certificate could not be made. Written out, it would
            // pass for a damaged file and test the wrong thing.
            ASSERT_FALSE(pem.empty());
            write_text(file, pem);
        }
        // Both digests must walk the store in the same way, so each row has one expected status
        // for the two.
        for (bool strong : {false, true}) {
            SCOPED_TRACE(strong ? "SHA-256" : "SHA-1");
            // Cleared for each digest, or the lines of the SHA-1 run would satisfy the SHA-256
            // one.
            log_.clear();
            int rc = 99;
            if (strong) {
                fp_.reset(std::fopen(path.c_str(), "rb"));
                ASSERT_NE(fp_, nullptr);
                std::fseek(fp_.get(), static_cast<long>(std::strlen(kHeader)), SEEK_SET);
                rc = zus_fverify_rsa_sha256(&handle_, kSigner, sha256.data(),
                                            static_cast<uint32_t>(sha256.size()), fp_.get());
            } else {
                rc = check(kSigner, sha1, path);
            }
            EXPECT_EQ(rc, c.expected);
            if (*c.message) {
                EXPECT_TRUE(logged_part(logged(), c.message)) << c.message;
            }
        }
    }
}

TEST_F(ZusTest, TheWalkIsBoundedAtOneHundredNumberedCandidates) {
    const std::string base = store_path_of(kSigner);
    const std::string stem = base.substr(0, base.size() - 4);
    const std::string impostor = content_of(held::impostor, key_.get());
    const std::string signer = content_of(held::signer, key_.get());
    write_text(base, impostor);
    // Fills the numbers 0 to ZUS_STORE_NUMBERED - 2 without a gap, because a missing number would
    // end the walk before it reaches the bound.
    for (int n = 0; n < ZUS_STORE_NUMBERED - 1; ++n)
        write_text(stem + "." + std::to_string(n) + ".crt", impostor);
    const std::string last = stem + "." + std::to_string(ZUS_STORE_NUMBERED - 1) + ".crt";
    const std::string beyond = stem + "." + std::to_string(ZUS_STORE_NUMBERED) + ".crt";
    const std::string data = payload_text(100);
    const bytes sig = zb::sign(key_.get(), data.data(), data.size());
    const std::string path = write_package(data);

    // The highest number still tried. The signer must be found here, behind impostors in all the
    // names before it.
    write_text(last, signer);
    EXPECT_EQ(check(kSigner, sig, path), ZUS_VERIFIED);
    write_text(last, impostor);
    // Now the signer lies one number too far, and the name before it is taken by an impostor, so
    // only the bound can stop the walk.
    write_text(beyond, signer);
    // The first check has already logged the last name, so without this the line expected below
    // could be the old one.
    log_.clear();
    EXPECT_EQ(check(kSigner, sig, path), ZUS_UNTRUSTED);
    // The two lines fix the bound from both sides: the last number is tried and the next one is
    // not.
    EXPECT_TRUE(logged("[DEBUG] zus_fverify_rsa: Will look for " + last));
    EXPECT_FALSE(logged("[DEBUG] zus_fverify_rsa: Will look for " + beyond));
}

// The builder's side: keys, certificates, signatures and the store.
class ZbKeysTest : public ZusTest {};

TEST_F(ZbKeysTest, KeygenWritesAMatchingKeyAndCertificate) {
    const std::string key_path = tmp_.file("key.pem");
    const std::string cert_path = tmp_.file("cert.pem");
    zb::keygen(kSigner, key_path, cert_path, {0, 30 * zb::kSecondsPerDay}, 1024);

    struct stat st {};
    ASSERT_EQ(stat(key_path.c_str(), &st), 0);
    // The private key may be read and written by its owner alone, while the certificate is
    // readable by everyone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(cert_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    zb::pkey_ptr key = zb::load_key(key_path);
    zb::x509_ptr cert = zb::load_certificate(cert_path);
    EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
    EXPECT_EQ(zb::subject_line(cert.get()), kSigner);
    // Subject and issuer are equal and the certificate verifies with its own public key: it is
    // self-signed.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())),
              0);
    // X509_get_pubkey returns a reference that the caller must release, hence the owning pointer.
    zb::pkey_ptr pub(X509_get_pubkey(cert.get()));
    EXPECT_EQ(X509_verify(cert.get(), pub.get()), 1);
    int days = -1, secs = -1;
    // The difference comes as whole days plus the seconds left over, so a period of 30 days must
    // give exactly 30 and 0.
    ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert.get()),
                             X509_get0_notAfter(cert.get())),
              1);
    EXPECT_EQ(days, 30);
    EXPECT_EQ(secs, 0);
}

TEST_F(ZbKeysTest, KeygenRefusesSubjectsNoPackageCouldName) {
    // In order: no leading slash, a plus sign, an escaped backslash, an unknown attribute, a
    // country code that is too long, and a name without elements.
    for (const char *subject : {"CN=x", "/CN=a+b", "/CN=a\\\\b", "/XYZ=1/CN=a", "/C=DEU", "/"}) {
        SCOPED_TRACE(subject);
        const std::string key_path = tmp_.file("refused.key");
        // Some of these subjects make the name parser print a complaint, which is caught here and
        // dropped.
        CaptureStderr();
        EXPECT_THROW(zb::keygen(subject, key_path, tmp_.file("refused.crt"), {}, 1024), zb::error);
        GetCapturedStderr();
        // The refusal has to come before anything is written, so that no key is left without a
        // certificate.
        EXPECT_FALSE(fs::exists(key_path));
    }
    EXPECT_THROW(zb::make_rsa_key(512), zb::error);
}

TEST_F(ZbKeysTest, SignaturesAgreeOverBufferStreamAndFileRange) {
    std::string payload = payload_text(200000);
    std::string path = write_package(payload);
    bytes direct = zb::sign(key_.get(), payload.data(), payload.size());
    // 256 bytes are 2048 bits, the size of the key that make_rsa_key gives by default.
    EXPECT_EQ(direct.size(), 256u);
    // The third argument is the offset to start from. Signing the same bytes with the same key
    // gives the same signature, which is why the three ways can be compared directly.
    EXPECT_EQ(zb::sign_file(key_.get(), path, std::strlen(kHeader)), direct);

    zu::unique_file fp(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fseek(fp.get(), static_cast<long>(std::strlen(kHeader)), SEEK_SET), 0);
    EXPECT_EQ(zb::sign_stream(key_.get(), fp.get()), direct);
    EXPECT_EQ(std::fgetc(fp.get()), EOF);

    // From offset 0 the header is signed as well, so the result must differ.
    EXPECT_NE(zb::sign_file(key_.get(), path, 0), direct);
    bytes empty = zb::sign(key_.get(), "", 0);
    // An offset equal to the file size is allowed and signs no bytes at all, just like an empty
    // buffer. One byte further is an error.
    EXPECT_EQ(zb::sign_file(key_.get(), path, fs::file_size(path)), empty);
    EXPECT_THROW(zb::sign_file(key_.get(), path, fs::file_size(path) + 1), zb::error);
    EXPECT_THROW(zb::sign_file(key_.get(), tmp_.file("absent"), 0), zb::error);
}

TEST_F(ZbKeysTest, SignsOnlyWithRsaKeys) {
    // A sound key of another kind: the refusal is about its type, not about damage.
    zb::pkey_ptr ec(EVP_EC_gen("P-256"));
    ASSERT_NE(ec, nullptr);
    EXPECT_THROW(zb::sign(ec.get(), "x", 1), zb::error);
    EXPECT_THROW(zb::sign(nullptr, "x", 1), zb::error);
}

// The store name must be the one OpenSSL's own tools give, since both use hashed directories.
TEST_F(ZbKeysTest, TrustInstallsUnderTheSubjectHashOpenSslGives) {
    const std::string cert_path = tmp_.file("cert.pem");
    zb::write_certificate(zb::make_certificate(key_.get(), kSigner, {}).get(), cert_path);
    // Neither new nor store exists yet, so trust has to create the whole path.
    const std::string installed = zb::trust(cert_path, tmp_.file("new/store"));

    std::string cmd = "openssl x509 -subject_hash -noout -in '" + cert_path + "' 2>/dev/null";
    std::string hash;
    // When the command is not installed, popen still succeeds and the output is empty, so the skip
    // below depends on the text and not on the pipe.
    if (std::FILE *p = popen(cmd.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) hash = line;
        pclose(p);
    }
    if (hash.empty()) GTEST_SKIP() << "no openssl command to compare with";
    // Cuts the line end: in an eight-digit hash followed by a newline the last other character has
    // index 7, so everything from 8 on is erased.
    hash.erase(hash.find_last_not_of("\n") + 1);
    EXPECT_EQ(installed, tmp_.file("new/store") + "/" + hash + ".crt");
    EXPECT_EQ(zb::subject_line(zb::load_certificate(installed).get()), kSigner);
}

TEST_F(ZbKeysTest, TrustReplacesTheSignersOlderCertificate) {
    const std::string cert_path = tmp_.file("cert.pem");
    // The older certificate has the same subject but another key, so the check further down can
    // tell which one is in the store.
    zb::write_certificate(zb::make_certificate(other_key(), kSigner, {}).get(), cert_path);
    const std::string first = zb::trust(cert_path, store_);
    zb::write_certificate(zb::make_certificate(key_.get(), kSigner, {}).get(), cert_path);
    EXPECT_EQ(zb::trust(cert_path, store_), first);
    EXPECT_EQ(zumtest::read_file(first), zumtest::read_file(cert_path));

    // Signed with the newer key: this verifies only if the older certificate is no longer the one
    // found.
    std::string payload = payload_text(64);
    EXPECT_EQ(check(kSigner, zb::sign(key_.get(), payload.data(), payload.size()),
                    write_package(payload)),
              ZUS_VERIFIED);
    // One file in the store means that the old certificate was overwritten and not kept under a
    // number.
    EXPECT_EQ(std::distance(fs::directory_iterator(store_), fs::directory_iterator{}), 1);
}

// Another subject already holding the signer's store names stands for a subject whose name
// hashes alike: a real collision of the hash cannot be made for a test.
TEST_F(ZbKeysTest, TrustNeverReplacesAnotherSubjectWithTheSameHash) {
    const std::string base = store_path_of(kSigner);
    const std::string stem = base.substr(0, base.size() - 4);
    const std::string impostor = content_of(held::impostor, key_.get());
    const std::string data = payload_text(64);
    const bytes sig = zb::sign(key_.get(), data.data(), data.size());
    const std::string pkg = write_package(data);
    const std::string cert_path = tmp_.file("cert.pem");

    write_text(base, impostor);
    // A file that cannot be read is treated like one of another subject: its name is taken and its
    // content must survive.
    write_text(stem + ".0.crt", "damaged\n");
    zb::write_certificate(zb::make_certificate(other_key(), kSigner, {}).get(), cert_path);
    // HASH.crt and HASH.0.crt are both occupied, so the first free name is number 1.
    EXPECT_EQ(zb::trust(cert_path, store_), stem + ".1.crt");
    EXPECT_EQ(zumtest::read_file(base), impostor);
    EXPECT_EQ(zumtest::read_file(stem + ".0.crt"), "damaged\n");
    EXPECT_EQ(check(kSigner, sig, pkg), ZUS_INVALID); // found, but the old key

    // A new certificate of the same subject replaces the one found, wherever it lies.
    zb::write_certificate(zb::make_certificate(key_.get(), kSigner, {}).get(), cert_path);
    EXPECT_EQ(zb::trust(cert_path, store_), stem + ".1.crt");
    EXPECT_EQ(zumtest::read_file(stem + ".1.crt"), zumtest::read_file(cert_path));
    EXPECT_EQ(check(kSigner, sig, pkg), ZUS_VERIFIED);
    // The impostor, the damaged file and the signer's own: renewing the certificate added no
    // fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(store_), fs::directory_iterator{}), 3);

    // A free HASH.crt is taken first; a gap in the numbers is filled before the end.
    fs::remove(base);
    fs::remove(stem + ".0.crt");
    // The state for the next step: HASH.crt is free, 0 and 2 are impostors and 1 is a gap.
    write_text(stem + ".0.crt", impostor);
    fs::remove(stem + ".1.crt");
    write_text(stem + ".2.crt", impostor);
    const std::string other_path = tmp_.file("other.pem");
    zb::write_certificate(zb::make_certificate(key_.get(), kSigner, {}).get(), other_path);
    EXPECT_EQ(zb::trust(other_path, store_), base);
    fs::remove(base);
    write_text(base, impostor);
    // With HASH.crt occupied again the search goes through the numbers and stops at the gap,
    // before the impostor at 2. Filling it also keeps the check's walk, which ends at a gap, able
    // to reach what lies behind.
    EXPECT_EQ(zb::trust(other_path, store_), stem + ".1.crt");
}

TEST_F(ZbKeysTest, TrustRefusesWhenEveryNameOfTheHashIsTaken) {
    const std::string base = store_path_of(kSigner);
    const std::string stem = base.substr(0, base.size() - 4);
    const std::string impostor = content_of(held::impostor, key_.get());
    write_text(base, impostor);
    // Takes all the numbers the check would try, 0 to ZUS_STORE_NUMBERED - 1. With HASH.crt that
    // makes ZUS_STORE_NUMBERED + 1 files.
    for (int n = 0; n < ZUS_STORE_NUMBERED; ++n)
        write_text(stem + "." + std::to_string(n) + ".crt", impostor);
    const std::string cert_path = tmp_.file("cert.pem");
    zb::write_certificate(zb::make_certificate(key_.get(), kSigner, {}).get(), cert_path);
    EXPECT_THROW(zb::trust(cert_path, store_), zb::error);
    EXPECT_EQ(std::distance(fs::directory_iterator(store_), fs::directory_iterator{}),
              ZUS_STORE_NUMBERED + 1);
    // A certificate stored under the next number would never be found by the check, so trust must
    // fail and not go past the bound.
    EXPECT_FALSE(fs::exists(stem + "." + std::to_string(ZUS_STORE_NUMBERED) + ".crt"));
    // The refusal must also leave every file already there as it was.
    for (const auto &e : fs::directory_iterator(store_))
        EXPECT_EQ(zumtest::read_file(e.path().string()), impostor) << e.path();
}

TEST_F(ZbKeysTest, UnreadableKeysAndCertificatesAreErrors) {
    const std::string junk = tmp_.write("junk.pem", "not PEM at all\n");
    EXPECT_THROW(zb::load_key(junk), zb::error);
    EXPECT_THROW(zb::load_certificate(junk), zb::error);
    EXPECT_THROW(zb::load_key(tmp_.file("absent.pem")), zb::error);
    EXPECT_THROW(zb::trust(junk, store_), zb::error);
    // The certificate is read before the store is touched, so a bad file leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(store_));
}

} // namespace
