// RAII owners for OpenSSL objects, and for text OpenSSL allocated.
#ifndef ZUM_FOUNDATION_CRYPTO_HANDLES_H
#define ZUM_FOUNDATION_CRYPTO_HANDLES_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "foundation/handles.h"

namespace zu {

inline void free_ossl(char *p) noexcept {
    OPENSSL_free(p);
}

using x509_ptr = c_ptr<X509, X509_free>;
using x509_name_ptr = c_ptr<X509_NAME, X509_NAME_free>;
using x509_ext_ptr = c_ptr<X509_EXTENSION, X509_EXTENSION_free>;
using pkey_ptr = c_ptr<EVP_PKEY, EVP_PKEY_free>;
using md_ctx_ptr = c_ptr<EVP_MD_CTX, EVP_MD_CTX_free>;
using bio_ptr = c_ptr<BIO, BIO_free_all>;
using bn_ptr = c_ptr<BIGNUM, BN_free>;
using ossl_str = c_ptr<char, free_ossl>;

} // namespace zu

#endif
