// Every way a package file can be damaged or forged, each with the signature status the
// engine gives it when it reads the file (zum_zuf_info) and whether it will unpack it
// (zum_zuf_extract). The package is built once; each case is a copy changed in memory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "engine/zuf_testutil.h"
#include "engine/zum.h"
#include "engine/zus.h"
#include "foundation/crypto_handles.h"
#include "foundation/handles.h"
#include "support/log_capture.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack.h"

namespace {

using namespace zuftest;

constexpr int kNoRecord = 100; // zum_zuf_info gave no record at all
constexpr std::size_t kDescAt = 11;
constexpr long kDay = 86400;
constexpr const char *kSha1Attr = "ezukRsaSigData";
constexpr const char *kSha256Attr = "ezukRsaSha256SigData";
constexpr const char *kSubjectAttr = "ezukRsaSigSubj";

// One attribute of a description with its continuation lines: [begin, end) in the text.
struct span {
    std::string name;
    std::size_t begin;
    std::size_t end;
};

std::vector<span> attribute_spans(const std::string &text) {
    std::vector<span> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = text.find('\n', pos);
        const std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
        if (text[pos] == ' ' && !out.empty())
            out.back().end = next;
        else
            out.push_back({text.substr(pos, text.find(':', pos) - pos), pos, next});
        pos = next;
    }
    return out;
}

struct parts {
    std::string desc;
    std::string payload;
};

parts split(const std::string &package) {
    const std::size_t n = std::stoul(package.substr(6, 5));
    return {package.substr(kDescAt, n), package.substr(kDescAt + n)};
}

std::string join(const std::string &desc, const std::string &payload) {
    char size[6];
    std::snprintf(size, sizeof size, "%05zu", desc.size());
    return std::string("EZUM20") + size + desc + payload;
}

// desc without every line of the attribute name.
std::string without(const std::string &desc, const std::string &name) {
    std::string out;
    for (const span &s : attribute_spans(desc))
        if (s.name != name) out += desc.substr(s.begin, s.end - s.begin);
    return out;
}

std::string binary_attr(const char *name, const std::vector<unsigned char> &sig) {
    return zb::ldif_text({{name, std::string(sig.begin(), sig.end()), true}});
}

// What reading a case gave: the status (or kNoRecord), whether the record held a SHA-256
// signature, and whether the signer and the signatures read as those of the intact file.
struct outcome {
    int status = kNoRecord;
    bool sha256 = false;
    bool same_subject = false;
    bool same_sha1 = false;
    bool same_sha256 = false;
};

std::string bytes_of(const unsigned char *data, uint32_t len) {
    return data ? std::string(reinterpret_cast<const char *>(data), len) : std::string();
}

// The case file, changed in place one byte at a time: writing the whole file per case
// would cost far more than reading it.
class patched_file {
  public:
    patched_file(const std::string &path, const std::string &bytes) : bytes_(bytes) {
        write_bytes(path, bytes);
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~patched_file() { close(fd_); }
    patched_file(const patched_file &) = delete;
    patched_file &operator=(const patched_file &) = delete;

    void flip(std::size_t at, unsigned mask) {
        put(at, static_cast<char>(static_cast<unsigned char>(bytes_[at]) ^ mask));
    }
    void restore(std::size_t at) { put(at, bytes_[at]); }

  private:
    void put(std::size_t at, char c) {
        if (pwrite(fd_, &c, 1, static_cast<off_t>(at)) != 1)
            throw std::runtime_error("cannot change the case file");
    }
    const std::string &bytes_;
    int fd_ = -1;
};

class SignatureMatrixTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        lab_ = std::make_unique<package_lab>();
        put_basic_tree(*lab_);
        lab_->put("data/usr/share/noise.bin", noise(7));
        signer_ = certificate();
        package_ = zumtest::read_file(lab_->pack("pkg.zuk", {}, signer_.get()));
        lab_->put("data/usr/share/noise.bin", noise(8));
        zb::package_fields other;
        other.name = "other";
        other.version = "9.9";
        other_ = zumtest::read_file(lab_->pack("other.zuk", other, signer_.get()));
        zu::unique_zui zui(zum_zuf_info(nullptr, lab_->file("pkg.zuk").c_str(), 0));
        ASSERT_NE(zui, nullptr);
        subject_ = zui->sig_subj ? zui->sig_subj : "";
        sha1_ = bytes_of(zui->sig_data, zui->sig_len);
        sha256_ = bytes_of(zui->sig_sha256_data, zui->sig_sha256_len);
    }
    static void TearDownTestSuite() {
        signer_.reset();
        lab_.reset();
    }

    void SetUp() override {
        restore_store();
        lab_->handle()->require_sha256 = 0;
    }
    void TearDown() override { lab_->handle()->require_sha256 = 0; }

    static std::string store() { return lab_->file("certstore"); }
    static std::string store_file(const X509 *cert, int n = -1) {
        return store() + "/" + zb::store_name(cert, n);
    }
    // The store as a fresh installation has it: the signer's certificate alone.
    static void restore_store() {
        fs::remove_all(store());
        fs::create_directories(store());
        lab_->trust(signer_.get());
    }

    static std::string case_path() { return lab_->file("case.zuk"); }

    // zum_zuf_info of the case file as it is.
    static outcome read_case() {
        zu::unique_zui zui(zum_zuf_info(lab_->handle(), case_path().c_str(), 1));
        outcome o;
        if (!zui) return o;
        o.status = zui->sig_status;
        o.sha256 = zui->sig_sha256_data != nullptr;
        o.same_subject = zui->sig_subj && subject_ == zui->sig_subj;
        o.same_sha1 = sha1_ == bytes_of(zui->sig_data, zui->sig_len);
        o.same_sha256 = sha256_ == bytes_of(zui->sig_sha256_data, zui->sig_sha256_len);
        return o;
    }
    static outcome read(const std::string &bytes) {
        write_bytes(case_path(), bytes);
        return read_case();
    }
    // zum_zuf_extract of the case file, into a directory made and removed for it.
    static int extract_case() {
        const std::string target = lab_->file("unpacked");
        fs::create_directories(target);
        const int rc = zum_zuf_extract(lab_->handle(), case_path().c_str(), target.c_str(), 1);
        fs::remove_all(target);
        return rc;
    }
    static int extract(const std::string &bytes) {
        write_bytes(case_path(), bytes);
        return extract_case();
    }

    // The package as it was built before there was a SHA-256 signature.
    static std::string sha1_only() {
        const parts p = split(package_);
        return join(without(p.desc, kSha256Attr), p.payload);
    }
    static std::string sha256_only() {
        const parts p = split(package_);
        return join(without(p.desc, kSha1Attr), p.payload);
    }

    static inline std::unique_ptr<package_lab> lab_;
    static inline zb::x509_ptr signer_;
    static inline std::string package_;
    static inline std::string other_;
    static inline std::string subject_; // what the intact file names and carries
    static inline std::string sha1_;
    static inline std::string sha256_;
};

TEST_F(SignatureMatrixTest, TheBuiltPackageCarriesBothSignaturesOverItsPayload) {
    const parts p = split(package_);
    const std::vector<span> spans = attribute_spans(p.desc);
    ASSERT_GE(spans.size(), 3u);
    // The signer and the two signatures close the description, in this order.
    EXPECT_EQ(spans[spans.size() - 3].name, kSubjectAttr);
    EXPECT_EQ(spans[spans.size() - 2].name, kSha1Attr);
    EXPECT_EQ(spans[spans.size() - 1].name, kSha256Attr);

    const std::string path = lab_->file("pkg.zuk");
    zu::unique_zui zui(zum_zuf_info(lab_->handle(), path.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    ASSERT_NE(zui->sig_data, nullptr);
    ASSERT_NE(zui->sig_sha256_data, nullptr);
    // Each verifies on its own, with its own digest.
    for (bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "SHA-256" : "SHA-1");
        zu::unique_file fp(std::fopen(path.c_str(), "rb"));
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp.get(), static_cast<long>(kDescAt + p.desc.size()), SEEK_SET), 0);
        const int rc =
            strong ? zus_fverify_rsa_sha256(lab_->handle(), zui->sig_subj, zui->sig_sha256_data,
                                            zui->sig_sha256_len, fp.get())
                   : zus_fverify_rsa(lab_->handle(), zui->sig_subj, zui->sig_data, zui->sig_len,
                                     fp.get());
        EXPECT_EQ(rc, ZUS_VERIFIED);
    }
}

// The packages a case starts from: the one built, and another of the same signer.
struct built {
    const std::string &package;
    const std::string &other;
};

struct file_case {
    const char *label;
    std::string (*make)(const built &);
    int status;   // with require_sha256 off
    int required; // with it on
};

std::string replace_sig(const std::string &package, const char *attr, const std::string &line) {
    const parts p = split(package);
    return join(without(p.desc, attr) + line, p.payload);
}

const std::vector<file_case> kFileCases = {
    {"intact", [](const built &b) { return b.package; }, ZUS_VERIFIED, ZUS_VERIFIED},
    {"only the SHA-1 signature, as packages were built before",
     [](const built &b) {
         const parts p = split(b.package);
         return join(without(p.desc, kSha256Attr), p.payload);
     },
     ZUS_VERIFIED, ZUS_UNTRUSTED},
    {"only the SHA-256 signature",
     [](const built &b) {
         const parts p = split(b.package);
         return join(without(p.desc, kSha1Attr), p.payload);
     },
     ZUS_VERIFIED, ZUS_VERIFIED},
    {"SHA-1 right, SHA-256 of other data",
     [](const built &b) {
         return replace_sig(b.package, kSha256Attr,
                            binary_attr(kSha256Attr, zb::sign_sha256(signing_key(), "x", 1)));
     },
     ZUS_INVALID, ZUS_INVALID},
    {"SHA-256 right, SHA-1 of other data",
     [](const built &b) {
         return replace_sig(b.package, kSha1Attr,
                            binary_attr(kSha1Attr, zb::sign(signing_key(), "x", 1)));
     },
     ZUS_VERIFIED, ZUS_VERIFIED},
    {"the two signatures swapped",
     [](const built &b) {
         const parts p = split(b.package);
         const std::string data = p.payload;
         const std::string desc = without(without(p.desc, kSha1Attr), kSha256Attr);
         return join(
             desc +
                 binary_attr(kSha1Attr, zb::sign_sha256(signing_key(), data.data(), data.size())) +
                 binary_attr(kSha256Attr, zb::sign(signing_key(), data.data(), data.size())),
             p.payload);
     },
     ZUS_INVALID, ZUS_INVALID},
    {"another package's description, signatures and all",
     [](const built &b) { return join(split(b.other).desc, split(b.package).payload); },
     ZUS_INVALID, ZUS_INVALID},
    // The description is outside what is signed; the signed copy of it is info/desc.txt in
    // the payload, which the hash lists cover.
    {"another name in the description, the signatures kept",
     [](const built &b) {
         parts p = split(b.package);
         const std::size_t at = p.desc.find("ezukName: hello\n");
         if (at == std::string::npos) return std::string();
         p.desc.replace(at, 15, "ezukName: forged");
         return join(p.desc, p.payload);
     },
     ZUS_VERIFIED, ZUS_VERIFIED},
    {"another signer named",
     [](const built &b) {
         return replace_sig(b.package, kSubjectAttr,
                            zb::ldif_text({{kSubjectAttr, "/C=DE/O=Example/CN=Nobody"}}));
     },
     ZUS_UNTRUSTED, ZUS_UNTRUSTED},
    {"no signer named",
     [](const built &b) {
         const parts p = split(b.package);
         return join(without(p.desc, kSubjectAttr), p.payload);
     },
     ZUS_MISSING, ZUS_MISSING},
    {"no signature at all",
     [](const built &b) {
         const parts p = split(b.package);
         return join(without(without(p.desc, kSha1Attr), kSha256Attr), p.payload);
     },
     ZUS_MISSING, ZUS_MISSING},
    {"last payload byte cut",
     [](const built &b) { return b.package.substr(0, b.package.size() - 1); }, ZUS_INVALID,
     ZUS_INVALID},
    {"payload cut in half",
     [](const built &b) {
         const parts p = split(b.package);
         return join(p.desc, p.payload.substr(0, p.payload.size() / 2));
     },
     ZUS_INVALID, ZUS_INVALID},
    {"no payload", [](const built &b) { return join(split(b.package).desc, ""); }, ZUS_INVALID,
     ZUS_INVALID},
    {"cut inside the description", [](const built &b) { return b.package.substr(0, kDescAt + 40); },
     kNoRecord, kNoRecord},
    {"cut inside the size field", [](const built &b) { return b.package.substr(0, 8); }, kNoRecord,
     kNoRecord},
    {"cut inside the magic", [](const built &b) { return b.package.substr(0, 3); }, kNoRecord,
     kNoRecord},
    {"empty file", [](const built &) { return std::string(); }, kNoRecord, kNoRecord},
    {"one byte appended", [](const built &b) { return b.package + '\n'; }, ZUS_INVALID,
     ZUS_INVALID},
    {"the payload appended again",
     [](const built &b) { return b.package + split(b.package).payload; }, ZUS_INVALID, ZUS_INVALID},
    {"SHA-1 only, one byte appended",
     [](const built &b) {
         const parts p = split(b.package);
         return join(without(p.desc, kSha256Attr), p.payload) + '\n';
     },
     ZUS_INVALID, ZUS_UNTRUSTED},
};

TEST_F(SignatureMatrixTest, EachChangeOfTheFileGetsItsStatus) {
    const built b{package_, other_};
    for (const file_case &c : kFileCases) {
        const std::string bytes = c.make(b);
        for (int required : {0, 1}) {
            SCOPED_TRACE(std::string(c.label) + (required ? ", SHA-256 required" : ""));
            lab_->handle()->require_sha256 = required;
            const int expected = required ? c.required : c.status;
            EXPECT_EQ(read(bytes).status, expected);
            EXPECT_EQ(extract(bytes), expected == ZUS_VERIFIED ? 0 : -1);
        }
    }
}

TEST_F(SignatureMatrixTest, RequiringSha256SaysWhyAnOldPackageIsRefused) {
    lab_->handle()->require_sha256 = 1;
    zumtest::log_capture log;
    EXPECT_EQ(read(sha1_only()).status, ZUS_UNTRUSTED);
    EXPECT_TRUE(log.has("WARNING", "Package has only a SHA-1 signature and require_sha256 is "
                                   "set: not trusted"));
    log.clear();
    EXPECT_EQ(extract(sha1_only()), -1);
    EXPECT_TRUE(log.has("ERROR", "Failure verifying signature of " + lab_->file("case.zuk")));
}

// The requirement comes from the system configuration that opens the engine handle.
TEST_F(SignatureMatrixTest, TheSystemConfigurationSetsTheRequirement) {
    struct conf_case {
        const char *line;
        int required;
    };
    const std::vector<conf_case> cases = {{"", 0},
                                          {"require_sha256=no\n", 0},
                                          {"require_sha256=yes\n", 1},
                                          {"require_sha256=YES\n", 1}};
    const std::string root = lab_->file("inventory");
    fs::create_directories(root);
    const std::string pem = lab_->file("signer.pem");
    zb::write_certificate(signer_.get(), pem);
    zb::trust(pem, root + "/certstore");
    write_bytes(case_path(), sha1_only());
    for (const conf_case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string conf = lab_->file("zum.conf");
        write_bytes(conf, std::string("arch_name=x86_64\n") + c.line);
        zum_handle *h = zum_open(root.c_str(), conf.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->require_sha256, c.required);
        zu::unique_zui zui(zum_zuf_info(h, case_path().c_str(), 1));
        ASSERT_NE(zui, nullptr);
        EXPECT_EQ(zui->sig_status, c.required ? ZUS_UNTRUSTED : ZUS_VERIFIED);
        zum_close(h);
    }
}

// What the store holds for the signer; prepare changes a store that holds the signer's
// certificate alone.
struct store_case {
    const char *label;
    void (*prepare)(const std::string &store, const X509 *signer);
    int status;
};

std::string in_store(const std::string &store, const X509 *cert, int n = -1) {
    return store + "/" + zb::store_name(cert, n);
}

zb::x509_ptr impostor() {
    return zb::make_certificate(signing_key(), "/C=DE/O=Example/CN=Impostor", {});
}

const std::vector<store_case> kStoreCases = {
    {"the signer's certificate", [](const std::string &, const X509 *) {}, ZUS_VERIFIED},
    {"the signer's certificate, expired",
     [](const std::string &store, const X509 *signer) {
         zb::write_certificate(certificate({-2 * kDay, -kDay}).get(), in_store(store, signer));
     },
     ZUS_CERT_EXPIRED},
    {"the signer's certificate, not yet valid",
     [](const std::string &store, const X509 *signer) {
         zb::write_certificate(certificate({kDay, 2 * kDay}).get(), in_store(store, signer));
     },
     ZUS_CERT_NOT_YET_VALID},
    // No real collision of the subject hash can be made: another subject's certificate under
    // the signer's store name stands for one.
    {"another subject under the signer's hash, the signer's next",
     [](const std::string &store, const X509 *signer) {
         fs::rename(in_store(store, signer), in_store(store, signer, 0));
         zb::write_certificate(impostor().get(), in_store(store, signer));
     },
     ZUS_VERIFIED},
    {"another subject under the signer's hash, alone",
     [](const std::string &store, const X509 *signer) {
         zb::write_certificate(impostor().get(), in_store(store, signer));
     },
     ZUS_UNTRUSTED},
    {"nothing",
     [](const std::string &store, const X509 *signer) { fs::remove(in_store(store, signer)); },
     ZUS_UNTRUSTED},
};

TEST_F(SignatureMatrixTest, EachStoreGivesItsStatusToEveryKindOfPackage) {
    const std::vector<std::pair<const char *, std::string>> packages = {
        {"both signatures", package_},
        {"SHA-1 only", sha1_only()},
        {"SHA-256 only", sha256_only()}};
    for (const store_case &c : kStoreCases) {
        restore_store();
        c.prepare(store(), signer_.get());
        for (const auto &[kind, bytes] : packages) {
            SCOPED_TRACE(std::string(c.label) + ", " + kind);
            EXPECT_EQ(read(bytes).status, c.status);
            EXPECT_EQ(extract(bytes), c.status == ZUS_VERIFIED ? 0 : -1);
        }
    }
}

TEST_F(SignatureMatrixTest, AThousandPayloadBytesFlippedAreEachInvalid) {
    const std::size_t payload_at = kDescAt + split(package_).desc.size();
    const std::size_t old_at = kDescAt + split(sha1_only()).desc.size();
    const std::size_t len = package_.size() - payload_at;
    ASSERT_GT(len, 100000u);
    struct variant {
        const char *label;
        std::string bytes;
        std::size_t payload_at;
        int required; // the status with require_sha256 on
    };
    const std::vector<variant> variants = {
        {"both signatures", package_, payload_at, ZUS_INVALID},
        {"SHA-1 only", sha1_only(), old_at, ZUS_UNTRUSTED},
        {"SHA-256 only", sha256_only(), kDescAt + split(sha256_only()).desc.size(), ZUS_INVALID}};
    constexpr int kPositions = 1000;
    for (const variant &v : variants) {
        SCOPED_TRACE(v.label);
        patched_file file(case_path(), v.bytes);
        int wrong = 0;
        for (int k = 0; k < kPositions; ++k) {
            const std::size_t at = v.payload_at + (len - 1) * k / (kPositions - 1);
            file.flip(at, 1u << (k % 8));
            for (int required : {0, 1}) {
                lab_->handle()->require_sha256 = required;
                const int status = read_case().status;
                const int expected = required ? v.required : ZUS_INVALID;
                if (status != expected && ++wrong <= 5)
                    ADD_FAILURE() << "payload byte " << at - v.payload_at << " flipped"
                                  << (required ? " (SHA-256 required)" : "") << ": " << status;
            }
            // Sampled: the unpacker refuses what the reader finds invalid.
            if (k % 50 == 0) {
                EXPECT_EQ(extract_case(), -1) << "payload byte " << at;
            }
            file.restore(at);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Which part of the header a byte lies in, and the outcomes a change there may have. The
// magic and the size field frame the file; the description is not signed, so a change in
// an attribute the signature does not depend on is still verified, while a change in the
// signer or in the signature that is checked never is.
enum class region { magic, size, other_attribute, subject, sha1, sha256 };

const char *name_of(region r) {
    switch (r) {
    case region::magic:
        return "magic";
    case region::size:
        return "size field";
    case region::other_attribute:
        return "unsigned attribute";
    case region::subject:
        return "signer";
    case region::sha1:
        return "SHA-1 signature";
    case region::sha256:
        return "SHA-256 signature";
    }
    return "?";
}

region region_of(std::size_t at, const std::vector<span> &spans) {
    if (at < 6) return region::magic;
    if (at < kDescAt) return region::size;
    for (const span &s : spans) {
        if (at < kDescAt + s.begin || at >= kDescAt + s.end) continue;
        if (s.name == kSubjectAttr) return region::subject;
        if (s.name == kSha1Attr) return region::sha1;
        if (s.name == kSha256Attr) return region::sha256;
        return region::other_attribute;
    }
    return region::other_attribute;
}

// The rule for every region: a file is verified only on the signer and the signature the
// intact file has (the reader may read a changed line as the same value, such as a folded
// Base64 value whose line break became another blank), and a file without the SHA-256
// signature not at all while SHA-256 is required.
bool verified_on_the_originals(const outcome &o, bool required) {
    if (!o.same_subject) return false;
    return o.sha256 ? o.same_sha256 : !required && o.same_sha1;
}

bool allowed(region r, const outcome &o, bool required) {
    const int s = o.status;
    if (s == ZUS_VERIFIED && !verified_on_the_originals(o, required)) return false;
    switch (r) {
    case region::magic:
        return s == kNoRecord;
    case region::size:
        // The payload no longer starts where it did, or the description lost its end.
        return s == kNoRecord || s == ZUS_MISSING || s == ZUS_INVALID ||
               (required && s == ZUS_UNTRUSTED);
    case region::other_attribute:
        // Unreadable, unchanged in what counts, or the damage ends the record before the
        // signature lines.
        return s == kNoRecord || s == ZUS_VERIFIED || s == ZUS_MISSING;
    case region::subject:
        return s == ZUS_UNTRUSTED || s == ZUS_MISSING || s == ZUS_VERIFIED;
    case region::sha1:
        // The SHA-256 signature decides while it is there; damage that takes it along leaves
        // a wrong SHA-1 signature or none.
        return s == ZUS_VERIFIED || s == ZUS_INVALID || s == ZUS_MISSING ||
               (required && s == ZUS_UNTRUSTED && !o.sha256);
    case region::sha256:
        // Wrong, or no longer readable as a SHA-256 signature at all, which leaves a package
        // of the old kind: verified by its SHA-1 signature unless SHA-256 is required.
        return s == ZUS_INVALID || s == ZUS_VERIFIED ||
               (required && s == ZUS_UNTRUSTED && !o.sha256);
    }
    return false;
}

TEST_F(SignatureMatrixTest, EveryHeaderByteFlippedHasTheOutcomeOfItsRegion) {
    const parts p = split(package_);
    const std::vector<span> spans = attribute_spans(p.desc);
    const std::size_t header = kDescAt + p.desc.size();
    std::vector<int> seen(6, 0); // cases per region, so none goes untested
    int wrong = 0;
    patched_file file(case_path(), package_);
    // The subject parser and the LDIF reader complain on standard error about what they
    // cannot read; thousands of damaged headers would bury the test output.
    testing::internal::CaptureStderr();
    for (int required : {0, 1}) {
        lab_->handle()->require_sha256 = required;
        for (unsigned mask : {0x01u, 0xffu}) {
            for (std::size_t at = 0; at < header; ++at) {
                file.flip(at, mask);
                const region r = region_of(at, spans);
                const outcome o = read_case();
                ++seen[static_cast<int>(r)];
                if (!allowed(r, o, required) && ++wrong <= 10)
                    ADD_FAILURE() << "header byte " << at << " (" << name_of(r) << ") ^ " << mask
                                  << (required ? ", SHA-256 required" : "") << ": status "
                                  << o.status << (o.sha256 ? " with" : " without")
                                  << " a SHA-256 signature";
                // The unpacker takes exactly what the reader verifies (sampled for speed).
                if (mask == 0x01u && at % 16 == 0) {
                    EXPECT_EQ(extract_case(), o.status == ZUS_VERIFIED ? 0 : -1)
                        << "header byte " << at;
                }
                file.restore(at);
            }
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrong, 0);
    for (int r = 0; r < 6; ++r) EXPECT_GT(seen[r], 0) << name_of(static_cast<region>(r));
}

} // namespace
