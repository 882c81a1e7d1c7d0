// Keys, certificates and signatures of the package builder: an RSA key with a self-signed
// certificate, RSA signatures over package payloads (SHA-1 and SHA-256) and catalogue
// indexes (SHA-256), and the trusted certificate store the engine looks signers up in. Failures
// throw zb::error with a readable reason.
#ifndef ZUKBUILD_ZB_KEYS_H
#define ZUKBUILD_ZB_KEYS_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/crypto_handles.h"
#include "tools/zuk-build/zb_files.h"

namespace zb {

using zu::pkey_ptr;
using zu::x509_ptr;

constexpr int kDefaultKeyBits = 2048;
constexpr long kSecondsPerDay = 86400;

// Validity of a new certificate, in seconds from now; negative offsets lie in the past, so
// expired and not-yet-valid certificates can be made on purpose.
struct validity {
    long not_before = 0;
    long not_after = 365 * kSecondsPerDay;
};

// A new RSA key of bits bits (at least 1024).
pkey_ptr make_rsa_key(int bits = kDefaultKeyBits);
// A self-signed certificate for key whose subject is the one-line text subject
// ("/C=DE/O=Example/CN=Packager", as the engine parses it).
x509_ptr make_certificate(EVP_PKEY *key, const std::string &subject, const validity &valid);

// The subject of cert in one-line form, as signers are named in packages.
std::string subject_line(const X509 *cert);
// A name a certificate can have in a store: eight hex digits of its subject hash, then
// ".crt" (n < 0), or ".<n>.crt" for the further subjects whose names hash alike.
std::string store_name(const X509 *cert, int n = -1);

pkey_ptr load_key(const std::string &path);
x509_ptr load_certificate(const std::string &path);
// PEM files, written whole or not at all; the key file is readable by its owner only.
void write_key(EVP_PKEY *key, const std::string &path);
void write_certificate(const X509 *cert, const std::string &path);

// keygen: a new key and a certificate for subject, written to key_path and cert_path. The
// subject must read back unchanged from the certificate, since packages name their signer
// by that text.
void keygen(const std::string &subject, const std::string &key_path, const std::string &cert_path,
            const validity &valid = {}, int bits = kDefaultKeyBits);

// The digest an RSA signature is made over.
enum class digest { sha1, sha256 };

// RSA signatures over SHA-1 of a buffer, and over the digest of a stream from its position
// to its end (left there) and of a file from offset to its end.
std::vector<unsigned char> sign(EVP_PKEY *key, const void *data, std::size_t len);
std::vector<unsigned char> sign_stream(EVP_PKEY *key, std::FILE *fp, digest d = digest::sha1);
std::vector<unsigned char> sign_file(EVP_PKEY *key, const std::string &path,
                                     std::uint64_t offset = 0, digest d = digest::sha1);
// An RSA signature over SHA-256 of a buffer, as a catalogue index is signed.
std::vector<unsigned char> sign_sha256(EVP_PKEY *key, const void *data, std::size_t len);

// Where cert goes in store_dir: the file that already holds a certificate of the same
// subject (one-line form), else the first free name: "<hash>.crt", then "<hash>.0.crt",
// "<hash>.1.crt" ... so a subject whose name merely hashes alike never replaces another
// signer. Throws when every name the engine looks at is taken.
std::string store_slot(const X509 *cert, const std::string &store_dir);

// trust: installs the certificate of cert_path into store_dir (created when missing) at its
// store_slot, replacing an older certificate of the same subject; returns the installed path.
std::string trust(const std::string &cert_path, const std::string &store_dir);

} // namespace zb

#endif
