/*
 * Renders an X509 certificate's SHA-256 digest and validity dates as text, and tests whether a
 * given fingerprint matches. The test reduces both sides to bare upper-case hex, so "ab:0c" and
 * "AB0C" are equal.
 */
#include "tools/pzum/cert_details.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/evp.h>

namespace pz {

namespace {

std::string time_text(const ASN1_TIME *t) {
    struct tm tm {};
    // A null or unreadable time becomes a placeholder, so validity_text() still yields a full
    // sentence.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "(unknown)";
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0) return "(unknown)";
    return buf;
}

std::string bare_hex(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ':') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string fingerprint(const X509 *cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1) return {};
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", md[i]);
        out += pair;
    }
    return out;
}

std::string validity_text(const X509 *cert) {
    return "from " + time_text(X509_get0_notBefore(cert)) + " until " +
           time_text(X509_get0_notAfter(cert));
}

bool same_fingerprint(std::string_view given, const std::string &fingerprint) {
    const std::string want = bare_hex(given);
    // An empty or colons-only argument must not match: fingerprint() returns an empty text when
    // the digest fails, and the two would compare equal.
    return !want.empty() && want == bare_hex(fingerprint);
}

} // namespace pz
