// The catalogue index of a repository directory: catalogue.ldif, one LDIF entry per
// package file, the package's record with its size, SHA-1 and file name.
#ifndef ZUKBUILD_ZB_INDEX_H
#define ZUKBUILD_ZB_INDEX_H

#include <cstddef>
#include <string>

#include "engine/zuk_info.h"
#include "tools/zuk-build/zb_keys.h"

namespace zb {

// Name of the index inside a repository directory.
inline constexpr const char *kCatalogueName = "catalogue.ldif";

struct index_result {
    std::string path;         // the index written
    std::size_t packages = 0; // entries in it
};

// The catalogue entry of one package record (kind 3, as zum_zuf_info reads it), whose
// file is called file_name in the repository; ends with the empty line after the entry.
std::string catalogue_entry(const zuk_info &zui, const std::string &file_name);

// Writes dir/catalogue.ldif with an entry for every regular file *.zuk directly in dir,
// in file-name order. A file that is not a readable package fails the whole index, which
// is then left as it was; the new index replaces the old one whole.
index_result index(const std::string &dir);

} // namespace zb

#endif
