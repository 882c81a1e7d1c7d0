// RAII owners for the C handles and malloc'd results the library passes around. Only for
// C++ translation units inside the project; the public API stays C.
#ifndef ZUM_FOUNDATION_HANDLES_H
#define ZUM_FOUNDATION_HANDLES_H

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "foundation/ekva.h"
#include "foundation/strlist.h"

namespace zu {

// Calls Release on a non-null pointer; usable with any C release function, so other
// modules spell their owners as c_ptr<X509, X509_free> and the like.
template <auto Release> struct c_release {
    template <typename T> void operator()(T *p) const noexcept {
        if (p) Release(p);
    }
};

template <typename T, auto Release> using c_ptr = std::unique_ptr<T, c_release<Release>>;

inline void free_void(void *p) noexcept {
    std::free(p);
}
inline void close_file(FILE *f) noexcept {
    std::fclose(f);
}
inline void close_dir(DIR *d) noexcept {
    closedir(d);
}
inline void free_ossl(char *p) noexcept {
    OPENSSL_free(p);
}

// malloc'd memory of any type, released with free.
template <typename T> using malloc_ptr = std::unique_ptr<T, c_release<free_void>>;
using unique_str = malloc_ptr<char>;
using unique_file = c_ptr<FILE, close_file>;
using unique_dir = c_ptr<DIR, close_dir>;
using unique_ekva = c_ptr<ekva, ekva_free>;
using unique_ekva_list = c_ptr<ekva *, ekva_list_free>;
using unique_arr = c_ptr<char *, arr_free>;

// OpenSSL objects, and text OpenSSL allocated.
using x509_ptr = c_ptr<X509, X509_free>;
using x509_name_ptr = c_ptr<X509_NAME, X509_NAME_free>;
using x509_ext_ptr = c_ptr<X509_EXTENSION, X509_EXTENSION_free>;
using pkey_ptr = c_ptr<EVP_PKEY, EVP_PKEY_free>;
using md_ctx_ptr = c_ptr<EVP_MD_CTX, EVP_MD_CTX_free>;
using bio_ptr = c_ptr<BIO, BIO_free_all>;
using bn_ptr = c_ptr<BIGNUM, BN_free>;
using ossl_str = c_ptr<char, free_ossl>;

// libarchive readers, writers and entries.
using archive_reader = c_ptr<struct archive, archive_read_free>;
using archive_writer = c_ptr<struct archive, archive_write_free>;
using archive_entry_ptr = c_ptr<struct archive_entry, archive_entry_free>;

} // namespace zu

#endif
