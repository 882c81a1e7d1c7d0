// Keys, certificates and signatures of the package builder: an RSA key with a self-signed
// certificate, RSA/SHA-1 signatures over package payloads, RSA/SHA-256 ones over catalogue
// indexes, and the trusted certificate store the engine looks signers up in. Failures throw
// zb::error with a readable reason.
#ifndef ZUKBUILD_ZB_KEYS_H
#define ZUKBUILD_ZB_KEYS_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/handles.h"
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
// The name a certificate has in a store: eight hex digits of its subject hash, then ".crt".
std::string store_name(const X509 *cert);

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

// RSA signatures over SHA-1 of a buffer, of a stream from its position to its end (left
// there), and of a file from offset to its end.
std::vector<unsigned char> sign(EVP_PKEY *key, const void *data, std::size_t len);
std::vector<unsigned char> sign_stream(EVP_PKEY *key, std::FILE *fp);
std::vector<unsigned char> sign_file(EVP_PKEY *key, const std::string &path,
                                     std::uint64_t offset = 0);
// An RSA signature over SHA-256 of a buffer, as a catalogue index is signed.
std::vector<unsigned char> sign_sha256(EVP_PKEY *key, const void *data, std::size_t len);

// trust: installs the certificate of cert_path into store_dir (created when missing) under
// its store name, replacing an older file of the same name; returns the installed path.
std::string trust(const std::string &cert_path, const std::string &store_dir);

} // namespace zb

#endif
