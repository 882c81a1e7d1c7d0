// Signature check of a stream: the signer's certificate found in the store by subject hash
// (every candidate of that hash tried in turn for subject, key usage and validity), then RSA
// verification over the stream with SHA-1 or SHA-256.
#include "engine/zus.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include "engine/osslutil.h"
#include "foundation/c_boundary.h"
#include "foundation/crypto_handles.h"
#include "foundation/log.h"

namespace {

constexpr int kChunk = 8191;
constexpr std::size_t kBufferSize = 8192;

// What sets the two checks apart: the digest, and the names and words of their messages
// (the SHA-1 check keeps the ones its callers and logs have always seen).
struct check_kind {
    const char *name; // the function, for the messages that start with it
    const char *step; // the prefix of the messages about validity and data
    const EVP_MD *(*digest)();
    const char *data; // what the data is called in the count of its bytes
    const char *verified;
    const char *failed;
};

const check_kind kSha1 = {"zus_fverify_rsa",
                          "zus_vferify_rsa",
                          EVP_sha1,
                          "package",
                          "Package signature succesfuly verified",
                          "Failure verifiying package signature"};
const check_kind kSha256 = {
    "zus_fverify_rsa_sha256",          "zus_fverify_rsa_sha256",     EVP_sha256, "signed",
    "Signature successfully verified", "Failure verifying signature"};
// A package's SHA-256 signature: its own names, and the words of the package check, which
// say the same whichever signature a package is checked by.
const check_kind kPackageSha256 = {"zus_fverify_package",
                                   "zus_fverify_package",
                                   EVP_sha256,
                                   "package",
                                   "Package signature succesfuly verified",
                                   "Failure verifiying package signature"};

// Undoes, on every way out, whatever the check leaves in the thread's OpenSSL error queue.
class error_mark {
  public:
    error_mark() { ERR_set_mark(); }
    ~error_mark() { ERR_pop_to_mark(); }
    error_mark(const error_mark &) = delete;
    error_mark &operator=(const error_mark &) = delete;
};

// A certificate never needs a pass phrase; refusing one keeps a hostile PEM header from
// prompting on the terminal.
int no_passphrase(char *, int, int, void *) {
    return -1;
}

// The store name of candidate n for a subject hash: HASH.crt first (n < 0), then HASH.0.crt,
// HASH.1.crt ... for further subjects whose names hash alike.
std::string candidate_path(const char *store, unsigned long hash, int n) {
    char name[48];
    if (n < 0)
        std::snprintf(name, sizeof name, "%08lx.crt", hash);
    else
        std::snprintf(name, sizeof name, "%08lx.%d.crt", hash, n);
    std::string path(store);
    path += '/';
    path += name;
    return path;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A signer's certificate may restrict what its key is for: a key usage must allow digital
// signatures (or non-repudiation, which signs content), an extended key usage must name
// code signing or any purpose. No such extension leaves the key unrestricted. A malformed
// extension counts as no permission at all.
bool may_sign(X509 *cert) {
    const uint32_t usage = X509_get_key_usage(cert);
    if (usage != UINT32_MAX && (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
        return false;
    const uint32_t extended = X509_get_extended_key_usage(cert);
    if (extended != UINT32_MAX && (extended & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0) return false;
    return true;
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Whether cert, read from path, is the signer's certificate and usable at now: its subject
// is exactly subj, its key may sign, and now lies within its validity. ZUS_VERIFIED when it
// is, else the code that says why not.
int check_candidate(const check_kind &kind, X509 *cert, const char *subj, const std::string &path,
                    std::time_t now) {
    zu::ossl_str line(X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0));
    if (!line || std::strcmp(line.get(), subj) != 0) {
        zlog(LOG_LVL_INFO, "Subjects do not match");
        return ZUS_UNTRUSTED;
    }
    if (!may_sign(cert)) {
        zlog(LOG_LVL_INFO, "Key usage of %s does not allow signing", path.c_str());
        return ZUS_UNTRUSTED;
    }

    const std::time_t not_before = asn1_utc_time(X509_get0_notBefore(cert));
    const std::time_t not_after = asn1_utc_time(X509_get0_notAfter(cert));
    const std::tm from = local_time(not_before);
    zlog(LOG_LVL_DEBUG, "%s: Valid from: %4d-%02d-%02d %02d:%02d:%02d", kind.step,
         from.tm_year + 1900, from.tm_mon + 1, from.tm_mday, from.tm_hour, from.tm_min,
         from.tm_sec);
    const std::tm until = local_time(not_after);
    zlog(LOG_LVL_DEBUG, "%s: Valid until: %4d-%02d-%02d %02d:%02d:%02d", kind.step,
         until.tm_year + 1900, until.tm_mon + 1, until.tm_mday, until.tm_hour, until.tm_min,
         until.tm_sec);
    if (not_before > now) {
        zlog(LOG_LVL_INFO, "Certificate is not yet valid");
        return ZUS_CERT_NOT_YET_VALID;
    }
    if (not_after < now) {
        zlog(LOG_LVL_INFO, "Certificate has expired");
        return ZUS_CERT_EXPIRED;
    }
    zlog(LOG_LVL_DEBUG, "%s: Certificate is valid", kind.step);
    return ZUS_VERIFIED;
}

struct signer {
    zu::x509_ptr cert; // NULL when no candidate fits
    int status = ZUS_UNTRUSTED;
};

// The signer's certificate: the first candidate of the store that fits (check_candidate).
// A candidate that cannot be read or does not fit is passed over, so an impostor under the
// signer's hash cannot hide the real certificate. The numbered candidates end at the first
// number that is missing. When none fits, the status is that of the first certificate that
// was the signer's but is not valid now, else ZUS_UNTRUSTED.
signer find_signer(const check_kind &kind, const char *store, const X509_NAME *name,
                   const char *subj, std::time_t now) {
    const unsigned long hash = X509_NAME_hash(name);
    signer out;
    for (int n = -1; n < ZUS_STORE_NUMBERED; ++n) {
        const std::string path = candidate_path(store, hash, n);
        if (n >= 0 && !exists(path)) break;
        zlog(LOG_LVL_DEBUG, "%s: Will look for %s", kind.name, path.c_str());
        zu::x509_ptr cert;
        if (zu::bio_ptr file{BIO_new_file(path.c_str(), "r")})
            cert.reset(PEM_read_bio_X509_AUX(file.get(), nullptr, no_passphrase, nullptr));
        if (!cert) {
            zlog(LOG_LVL_INFO, "Failure reading %s\n", path.c_str());
            continue;
        }
        const int rc = check_candidate(kind, cert.get(), subj, path, now);
        if (rc == ZUS_VERIFIED) {
            out.cert = std::move(cert);
            out.status = rc;
            return out;
        }
        if (out.status == ZUS_UNTRUSTED) out.status = rc;
    }
    return out;
}

// Feeds the stream from its position to its end into the verification; false on failure.
bool digest_stream(const check_kind &kind, EVP_MD_CTX *ctx, FILE *fp) {
    zu::bio_ptr in(BIO_new_fp(fp, BIO_NOCLOSE));
    if (!in) {
        zlog(LOG_LVL_INFO, "read erro in BIO_read");
        return false;
    }
    std::vector<unsigned char> buf(kBufferSize);
    long long total = 0;
    for (;;) {
        int n = BIO_read(in.get(), buf.data(), kChunk);
        if (n < 0) {
            zlog(LOG_LVL_INFO, "read erro in BIO_read");
            return false;
        }
        if (n == 0) break;
        if (EVP_DigestVerifyUpdate(ctx, buf.data(), static_cast<std::size_t>(n)) != 1) return false;
        total += n;
    }
    zlog(LOG_LVL_DEBUG, "%s: Got %lld bytes of %s data", kind.step, total, kind.data);
    return true;
}

int verify(const check_kind &kind, zum_handle *h, const char *subj, const unsigned char *sig,
           uint32_t sig_len, FILE *fp, std::time_t now) {
    zlog(LOG_LVL_DEBUG, "%s: verifiy of %s", kind.name, subj);
    bio_err_open();

    zu::x509_name_ptr name(x509_str2subj(subj, MBSTRING_ASC, 0));
    if (!name) {
        zlog(LOG_LVL_INFO, "Failure parsing signer %s", subj);
        return ZUS_UNTRUSTED;
    }

    const char *store = h->dirs ? ekva_getval(h->dirs, "certstore") : nullptr;
    if (!store) return ZUS_UNCHECKED;
    signer found = find_signer(kind, store, name.get(), subj, now);
    if (!found.cert) return found.status;
    const zu::x509_ptr &cert = found.cert;

    zu::pkey_ptr key(X509_get_pubkey(cert.get()));
    if (!key) {
        zlog(LOG_LVL_INFO, "failure loading public key");
        return ZUS_UNCHECKED;
    }
    zlog(LOG_LVL_DEBUG, "X509_get_pubkey: Successfully loaded public key");

    zu::bio_ptr md(BIO_new(BIO_f_md()));
    EVP_MD_CTX *ctx = nullptr; // owned by md
    if (!md || BIO_get_md_ctx(md.get(), &ctx) <= 0 || !ctx) {
        zlog(LOG_LVL_INFO, "failure loading signature");
        return ZUS_UNCHECKED;
    }
    zlog(LOG_LVL_DEBUG, "BIO_get_md_ctx: Successfully loaded signature");

    if (EVP_DigestVerifyInit(ctx, nullptr, kind.digest(), nullptr, key.get()) != 1) {
        zlog(LOG_LVL_INFO, "EVP_DigestVerifyInit: failure initializing signature");
        return ZUS_UNCHECKED;
    }

    if (!digest_stream(kind, ctx, fp)) return ZUS_UNCHECKED;

    // No signature bytes still has to reach the verification, which then fails.
    static const unsigned char none = 0;
    const unsigned char *bytes = sig ? sig : &none;
    const std::size_t len = sig ? sig_len : 0;
    if (EVP_DigestVerifyFinal(ctx, bytes, len) == 1) {
        zlog(LOG_LVL_DEBUG, "%s", kind.verified);
        return ZUS_VERIFIED;
    }
    zlog(LOG_LVL_ERROR, "%s", kind.failed);
    return ZUS_INVALID;
}

int check(const check_kind &kind, zum_handle *h, const char *subj, const unsigned char *sig,
          uint32_t sig_len, FILE *fp) {
    const std::time_t now = std::time(nullptr);
    if (!subj) return ZUS_UNTRUSTED;
    if (!h || !fp) return ZUS_UNCHECKED;
    error_mark mark;
    return zu::c_boundary(ZUS_UNCHECKED,
                          [&] { return verify(kind, h, subj, sig, sig_len, fp, now); });
}

} // namespace

int zus_fverify_rsa(zum_handle *h, const char *subj, const unsigned char *sig, uint32_t sig_len,
                    FILE *fp) {
    return check(kSha1, h, subj, sig, sig_len, fp);
}

int zus_fverify_rsa_sha256(zum_handle *h, const char *subj, const unsigned char *sig,
                           uint32_t sig_len, FILE *fp) {
    return check(kSha256, h, subj, sig, sig_len, fp);
}

int zus_fverify_package(zum_handle *h, const zuk_info *zui, FILE *fp) {
    if (!zui) return ZUS_UNCHECKED;
    if (zui->sig_sha256_data && zui->sig_sha256_len > 0) {
        zlog(LOG_LVL_DEBUG, "Checking the SHA-256 signature of the package");
        return check(kPackageSha256, h, zui->sig_subj, zui->sig_sha256_data, zui->sig_sha256_len,
                     fp);
    }
    if (h && h->require_sha256) {
        zlog(LOG_LVL_WARNING,
             "Package has only a SHA-1 signature and require_sha256 is set: not trusted");
        return ZUS_UNTRUSTED;
    }
    return zus_fverify_rsa(h, zui->sig_subj, zui->sig_data, zui->sig_len, fp);
}
