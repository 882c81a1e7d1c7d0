// The signature of a repository's index: catalogue.ldif.sig beside catalogue.ldif, one LDIF
// entry with the signer's one-line subject and an RSA signature over SHA-256 of the index
// bytes. It stops a mirror or a writable repository from handing out a tampered catalogue.
#ifndef ZUC_COMMON_INDEX_SIGNATURE_H
#define ZUC_COMMON_INDEX_SIGNATURE_H

#include <string>
#include <string_view>
#include <vector>

#include "foundation/ekva.h"

namespace zucbase {

// Name of the signature file, beside the index.
inline constexpr const char *kIndexSignatureName = "catalogue.ldif.sig";

// The text of a signature file for signer subject and signature bytes sig.
std::string signature_text(const std::string &subject, const std::vector<unsigned char> &sig);

enum class index_check {
    verified,      // signed by a trusted, valid certificate, and the index is what was signed
    malformed,     // the signature file is not one
    untrusted,     // no certificate of that subject in the store
    invalid,       // the signature does not match the index
    expired,       // the signer's certificate has expired
    not_yet_valid, // the signer's certificate is not valid yet
    unchecked      // it could not be checked (no open inventory, out of memory...)
};
// A short English phrase for a result, such as "the signature does not match the index".
const char *describe(index_check result);

// Checks sig_text, a signature file's text, against index, with the certificate store of
// the open engine handle; signer gets the subject the file names ("" when none).
index_check check_index(std::string_view index, std::string_view sig_text, std::string &signer);

// Whether conf asks for signed indexes: zuc_require_signed_index yes or no (in the
// spellings of zu::parse_flag), fallback when it is not set, and yes for any other value.
bool require_signed_index(ekva *conf, bool fallback);

} // namespace zucbase

#endif
