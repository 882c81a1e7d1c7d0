// Keys, self-signed certificates, payload signatures and the certificate store.
#include "tools/zuk-build/zb_keys.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "engine/osslutil.h"
#include "engine/zus.h"
#include "foundation/crypto_handles.h"

namespace zb {

namespace {

// Makes RSA keys and self-signed certificates, moves both to and from PEM files, signs data, and
// files certificates in a store under names derived from their subjects. Every signature takes the
// same path: start_signature picks the digest, feed adds the bytes and finish_signature yields the
// result. OpenSSL failures go through fail, which empties the library's error queue into the
// message; code that tolerates a failure must therefore clear the queue itself, or stale reasons
// turn up in a later message.
constexpr int kMinKeyBits = 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// what, followed by OpenSSL's reasons, which are taken off the error queue.
[[noreturn]] void fail(std::string what) {
    bool first = true;
    // Reasons come off the queue oldest first, the first after a colon and the rest after
    // semicolons. With an empty queue the message is what alone.
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        what += first ? ": " : "; ";
        what += text;
        first = false;
    }
    throw error(what);
}

// Keys are never protected by a pass phrase here; refusing one keeps a read from prompting.
int no_passphrase(char *, int, int, void *) {
    return -1;
}

void add_extension(X509 *cert, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject because it is self-signed. The "hash"
    // value of the subject key identifier is computed from its public key, so the key must be set
    // before this runs.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    zu::x509_ext_ptr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still frees its own object; -1 appends after the
    // extensions already there.
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) fail("cannot add certificate extension");
}

void set_random_serial(X509 *cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) fail("no random serial number");
    // A first byte of 0xff becomes 0x7f. At most 127 bits remain, well within the 20 octets that
    // X.509 allows a serial number.
    bytes[0] &= 0x7f; // positive, as serial numbers must be
    zu::bn_ptr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)))
        fail("cannot set serial number");
}

std::string mem_text(BIO *mem) {
    char *data = nullptr;
    // data points into the BIO's own buffer and has no terminator, so the text is copied by length
    // while the BIO is still alive.
    long len = BIO_get_mem_data(mem, &data);
    if (len < 0 || (len > 0 && !data)) fail("no PEM text");
    return std::string(data, static_cast<std::size_t>(len));
}

zu::bio_ptr open_for_reading(const std::string &path) {
    zu::bio_ptr in(BIO_new_file(path.c_str(), "r"));
    if (!in) fail("cannot open " + path);
    return in;
}

// Digest-signing context for key, which must be an RSA key; SHA-1 unless told otherwise.
zu::md_ctx_ptr start_signature(EVP_PKEY *key, const EVP_MD *md = EVP_sha1(),
                               const char *digest_name = "SHA-1") {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) throw error("not an RSA key");
    zu::md_ctx_ptr ctx(EVP_MD_CTX_new());
    // No padding is chosen, so OpenSSL's default for RSA, PKCS #1 v1.5, applies; a verifier has to
    // use the same padding and digest.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1)
        fail(std::string("cannot start RSA/") + digest_name + " signature");
    return ctx;
}

void feed(EVP_MD_CTX *ctx, const void *data, std::size_t len) {
    // Zero bytes are skipped, so a null pointer with length 0 is accepted and a stream's last,
    // empty read does no harm.
    if (len > 0 && EVP_DigestSignUpdate(ctx, data, len) != 1) fail("cannot sign data");
}

// The one-line subject of the certificate in a store file, or "" when the file holds none
// (a damaged file is left alone and its slot taken as another subject's).
std::string subject_in(const std::string &path) {
    std::string line;
    if (zu::bio_ptr in{BIO_new_file(path.c_str(), "r")}) {
        x509_ptr cert(PEM_read_bio_X509_AUX(in.get(), nullptr, no_passphrase, nullptr));
        if (cert) {
            zu::ossl_str text(X509_NAME_oneline(X509_get_subject_name(cert.get()), nullptr, 0));
            if (text) line = text.get();
        }
    }
    // An unreadable file is an expected outcome here, so its errors must not linger for the next
    // call of fail.
    ERR_clear_error();
    return line;
}

std::vector<unsigned char> finish_signature(EVP_MD_CTX *ctx) {
    std::size_t len = 0;
    // The first call only reports the largest possible size; the second signs and sets len to the
    // bytes really written, to which the vector is then cut. A 2048-bit key gives 256 bytes.
    if (EVP_DigestSignFinal(ctx, nullptr, &len) != 1) fail("cannot finish signature");
    std::vector<unsigned char> sig(len);
    if (EVP_DigestSignFinal(ctx, sig.data(), &len) != 1) fail("cannot finish signature");
    sig.resize(len);
    return sig;
}

} // namespace

pkey_ptr make_rsa_key(int bits) {
    // Also turns away zero and negative sizes before the cast to unsigned. The message spells out
    // the limit, so it must change together with kMinKeyBits.
    if (bits < kMinKeyBits) throw error("RSA keys need at least 1024 bits");
    pkey_ptr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) fail("cannot generate RSA key");
    return key;
}

x509_ptr make_certificate(EVP_PKEY *key, const std::string &subject, const validity &valid) {
    if (!key) throw error("no key for the certificate");
    zu::x509_name_ptr name(x509_str2subj(subject.c_str(), MBSTRING_ASC, 0));
    if (!name) throw error("malformed subject: " + subject);

    x509_ptr cert(X509_new());
    if (!cert) fail("cannot make certificate");
    // Extensions exist only in version 3 certificates.
    if (!X509_set_version(cert.get(), X509_VERSION_3)) fail("cannot set certificate version");
    set_random_serial(cert.get());
    // Both bounds are offsets in seconds from the current time: 86400 means a day from now, and a
    // negative value lies in the past.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), valid.not_before) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid.not_after))
        fail("cannot set certificate validity");
    if (!X509_set_subject_name(cert.get(), name.get()) ||
        !X509_set_issuer_name(cert.get(), name.get()) || !X509_set_pubkey(cert.get(), key))
        fail("cannot fill certificate");
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers all the fields above; a later change would
    // invalidate it. The call returns the signature's size, hence the test for <= 0.
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) fail("cannot sign certificate");
    return cert;
}

std::string subject_line(const X509 *cert) {
    zu::ossl_str line(X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0));
    if (!line) fail("cannot write certificate subject");
    return line.get();
}

std::string store_name(const X509 *cert, int n) {
    const unsigned long hash = X509_NAME_hash(X509_get_subject_name(cert));
    char name[48];
    // A negative n gives the plain name: hash 0x1a2b3c yields 001a2b3c.crt, and n = 0 yields
    // 001a2b3c.0.crt.
    if (n < 0)
        std::snprintf(name, sizeof name, "%08lx.crt", hash);
    else
        std::snprintf(name, sizeof name, "%08lx.%d.crt", hash, n);
    return name;
}

pkey_ptr load_key(const std::string &path) {
    zu::bio_ptr in = open_for_reading(path);
    pkey_ptr key(PEM_read_bio_PrivateKey(in.get(), nullptr, no_passphrase, nullptr));
    if (!key) fail("no usable private key in " + path);
    return key;
}

x509_ptr load_certificate(const std::string &path) {
    zu::bio_ptr in = open_for_reading(path);
    x509_ptr cert(PEM_read_bio_X509_AUX(in.get(), nullptr, no_passphrase, nullptr));
    if (!cert) fail("no certificate in " + path);
    return cert;
}

void write_key(EVP_PKEY *key, const std::string &path) {
    zu::bio_ptr mem(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is stored unencrypted, as load_key needs it; hence mode 0600
    // on the file.
    if (!mem || !PEM_write_bio_PrivateKey(mem.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        fail("cannot encode key");
    write_whole(path, mem_text(mem.get()), 0600);
}

void write_certificate(const X509 *cert, const std::string &path) {
    zu::bio_ptr mem(BIO_new(BIO_s_mem()));
    // Writes the plain certificate only. Trust settings that load_certificate may have read along
    // with it are not carried over.
    if (!mem || !PEM_write_bio_X509(mem.get(), cert)) fail("cannot encode certificate");
    write_whole(path, mem_text(mem.get()), 0644);
}

void keygen(const std::string &subject, const std::string &key_path, const std::string &cert_path,
            const validity &valid, int bits) {
    pkey_ptr key = make_rsa_key(bits);
    x509_ptr cert = make_certificate(key.get(), subject, valid);
    std::string line = subject_line(cert.get());
    // Nothing has been written yet, so a subject that does not survive the round trip leaves no
    // files behind.
    if (line != subject)
        throw error("subject " + subject + " reads back from the certificate as " + line +
                    "; packages signed with it could never be verified");
    write_key(key.get(), key_path);
    write_certificate(cert.get(), cert_path);
}

std::vector<unsigned char> sign(EVP_PKEY *key, const void *data, std::size_t len) {
    zu::md_ctx_ptr ctx = start_signature(key);
    feed(ctx.get(), data, len);
    return finish_signature(ctx.get());
}

std::vector<unsigned char> sign_sha256(EVP_PKEY *key, const void *data, std::size_t len) {
    zu::md_ctx_ptr ctx = start_signature(key, EVP_sha256(), "SHA-256");
    feed(ctx.get(), data, len);
    return finish_signature(ctx.get());
}

std::vector<unsigned char> sign_stream(EVP_PKEY *key, std::FILE *fp, digest d) {
    if (!fp) throw error("no stream to sign");
    zu::md_ctx_ptr ctx =
        d == digest::sha256 ? start_signature(key, EVP_sha256(), "SHA-256") : start_signature(key);
    std::vector<unsigned char> buf(kReadChunk);
    for (;;) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), fp);
        feed(ctx.get(), buf.data(), n);
        // A short read means end of file or an error, told apart after the loop. From 150000 bytes
        // the reads are 65536, 65536 and 18928; from exactly 131072, a third read returns 0 and
        // ends it.
        if (n < buf.size()) break;
    }
    // Checked before finishing, since a signature over the part read so far would look complete.
    if (std::ferror(fp)) fail_errno("read error while signing");
    return finish_signature(ctx.get());
}

std::vector<unsigned char> sign_file(EVP_PKEY *key, const std::string &path, std::uint64_t offset,
                                     digest d) {
    zu::unique_file fp(std::fopen(path.c_str(), "rb"));
    if (!fp) fail_errno("cannot open " + path);
    struct stat st {};
    if (fstat(fileno(fp.get()), &st) != 0) fail_errno("cannot stat " + path);
    // Seeking past the end would succeed and sign nothing, so it is refused. In a file of 1000
    // bytes, offset 200 signs the last 800, offset 1000 signs an empty message and 1001 throws.
    if (offset > static_cast<std::uint64_t>(st.st_size))
        throw error("offset " + std::to_string(offset) + " lies beyond the end of " + path);
    if (fseeko(fp.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
        fail_errno("cannot seek in " + path);
    return sign_stream(key, fp.get(), d);
}

std::string store_slot(const X509 *cert, const std::string &store_dir) {
    const std::string subject = subject_line(cert);
    std::string free_slot;
    // Tries the name without a number first (n = -1), then 0 up to ZUS_STORE_NUMBERED - 1.
    for (int n = -1; n < ZUS_STORE_NUMBERED; ++n) {
        const std::string path = store_dir + "/" + store_name(cert, n);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            // Only the first gap is kept. If the plain name is missing but number 0 holds the same
            // subject, the walk goes on and returns number 0, so the subject does not end up in
            // two slots.
            if (free_slot.empty()) free_slot = path;
            // The engine's lookup ends at the first missing number, and so does this walk.
            if (n >= 0) break;
            continue;
        }
        // Subjects are compared, not whole certificates, so a renewed certificate takes the place
        // of the old one.
        if (subject_in(path) == subject) return path;
    }
    if (free_slot.empty())
        throw error("the store " + store_dir + " has no room left for another subject whose " +
                    "name hashes like " + subject);
    return free_slot;
}

std::string trust(const std::string &cert_path, const std::string &store_dir) {
    // Loaded before the directory is made, so an unusable certificate file does not leave an empty
    // store behind.
    x509_ptr cert = load_certificate(cert_path);
    std::error_code ec;
    std::filesystem::create_directories(store_dir, ec);
    if (ec) throw error("cannot create " + store_dir + ": " + ec.message());
    const std::string path = store_slot(cert.get(), store_dir);
    write_certificate(cert.get(), path);
    return path;
}

} // namespace zb
