// The catalogue index of a repository directory: catalogue.ldif, one LDIF entry per
// package file, the package's record with its size, SHA-1 and file name.
#ifndef ZUKBUILD_ZB_INDEX_H
#define ZUKBUILD_ZB_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/zuk_info.h"
#include "tools/zuk-build/zb_keys.h"

namespace zb {

// Name of the index inside a repository directory.
inline constexpr const char *kCatalogueName = "catalogue.ldif";

struct index_result {
    std::string path;         // the index written
    std::size_t packages = 0; // entries in it
    std::string signature;    // its signature file, "" when unsigned
};

// The freshness a signed index states: its version, by default the time of indexing in
// seconds, which each new index of a repository must exceed for readers that hold an
// older one; and how long it is valid.
inline constexpr long kDefaultValidDays = 30;
struct index_options {
    std::uint64_t version = 0; // 0: the time of indexing
    long valid_days = kDefaultValidDays;
    std::int64_t now = 0; // 0: the clock; the time the index is made
};

// Who signs an index: the key, and the certificate whose subject names the signer.
struct index_signer {
    EVP_PKEY *key = nullptr;
    const X509 *cert = nullptr;
};

// The catalogue entry of one package record (kind 3, as zum_zuf_info reads it), whose
// file is called file_name in the repository; ends with the empty line after the entry.
std::string catalogue_entry(const zuk_info &zui, const std::string &file_name);

// Writes dir/catalogue.ldif with an entry for every regular file *.zuk directly in dir,
// in file-name order, after a header line with the number of entries and bytes (and, when
// signed, the version and expiry of opt). A file that is not a readable package fails the whole
// index, which is then left as it was; the new index replaces the old one whole. With a signer, its
// signature file (catalogue.ldif.sig, RSA over SHA-256 of the index) is written after it,
// also whole; without one, a signature file left from an earlier index is removed first,
// since it could not vouch for the new one.
index_result index(const std::string &dir, const index_signer *signer = nullptr,
                   const index_options &opt = {});

} // namespace zb

#endif
