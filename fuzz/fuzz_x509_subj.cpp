// Signer subjects as package descriptions carry them, in their one-line text form, and the
// same bytes as a certificate's validity time in both of its ASN.1 forms.
#include <cstdint>
#include <cstdio>
#include <string>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "engine/osslutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        // The parser's complaints about bad subjects are expected here.
        stderr = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    X509_NAME *name = x509_str2subj(text.c_str(), MBSTRING_ASC, 0);
    if (name) {
        char line[1024];
        X509_NAME_oneline(name, line, sizeof line);
        X509_NAME_free(name);
    }
    for (int type : {V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME}) {
        ASN1_STRING *when = ASN1_STRING_type_new(type);
        if (when && ASN1_STRING_set(when, data, static_cast<int>(size)) == 1)
            (void)asn1_utc_time(when);
        ASN1_STRING_free(when);
    }
    return 0;
}
