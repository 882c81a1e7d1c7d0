// What a person checks before trusting a signer, and what identifies a trusted certificate:
// its subject, its SHA-256 fingerprint and its validity.
#ifndef PZUM_CERT_DETAILS_H
#define PZUM_CERT_DETAILS_H

#include <string>
#include <string_view>

#include <openssl/x509.h>

namespace pz {

// The SHA-256 fingerprint as colon-separated upper-case hex pairs.
std::string fingerprint(const X509 *cert);
// "from 2027-01-03 15:30:38 UTC until 2028-01-03 15:30:38 UTC".
std::string validity_text(const X509 *cert);
// Whether given names the fingerprint, in either case and with or without colons.
bool same_fingerprint(std::string_view given, const std::string &fingerprint);

} // namespace pz

#endif
