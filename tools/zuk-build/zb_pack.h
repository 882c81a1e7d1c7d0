// Building package files: a directory tree with the forks data/ conf/ info/ init/ dump/
// becomes a signed .zuk, its description completed from info/desc.txt and the options, its
// hash lists computed the way the engine checks them. Failures throw zb::error.
#ifndef ZUKBUILD_ZB_PACK_H
#define ZUKBUILD_ZB_PACK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "tools/zuk-build/zb_keys.h"

namespace zb {

// The forks of a package tree, in the order they are packed.
inline constexpr const char *kForks[] = {"data", "conf", "info", "init", "dump"};

// Most bytes the five-digit size field of a package can announce.
constexpr std::size_t kMaxDescription = 99999;

// One attribute line of a description; a binary value is written in Base64.
struct attribute {
    std::string name;
    std::string value;
    bool binary = false;
};
using attributes = std::vector<attribute>;

// What the options of `pack` give. A field that is set replaces the attribute of
// info/desc.txt; the others come from there.
struct package_fields {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> arch;
    std::optional<std::string> variant; // "" means the default variant
    std::optional<std::string> description;
    std::optional<std::string> creator;
    std::optional<std::vector<std::string>> depends;
};

struct pack_request {
    std::string dir;    // the tree with the forks
    std::string output; // the package file to write
    int format = 2;     // 1 or 2: magic EZUM10 or EZUM20, ezumVersion 1.0 or 2.0
    package_fields fields;
    std::optional<std::string> changelog; // packed as info/changelog.txt
};

struct pack_result {
    std::string description;     // info/desc.txt as packed (the header adds the signature)
    std::uint64_t data_size = 0; // bytes of the files under data/
    std::size_t entries = 0;     // archive entries written
};

// Packs req.dir into req.output, signed by key; cert names the signer and must carry the
// public half of key. Symbolic links in the tree are packed as links and never followed;
// devices, FIFOs and sockets are refused. info/desc.txt is packed as the completed
// description. The output is written whole or not at all.
pack_result pack(const pack_request &req, EVP_PKEY *key, const X509 *cert);

// The description attributes of a tree: info/desc.txt (when there is one) completed by
// fields, with ezumVersion for format and ezukDataSize = data_size, checked as `pack`
// checks them.
attributes describe(const std::string &dir, const package_fields &fields, int format,
                    std::uint64_t data_size);

// LDIF lines of the attributes, in order.
std::string ldif_text(const attributes &attrs);

// The signer's subject and the RSA signatures of the payload file, over SHA-1 (which every
// reader checks) and over SHA-256 (which newer readers check instead), as the attributes a
// package header carries.
attributes signature_attributes(EVP_PKEY *key, const X509 *cert, const std::string &payload);

// Writes a package file at out: the magic of format, the size field, header, then the
// bytes of the payload file. Written whole or not at all.
void write_package(const std::string &out, int format, const std::string &header,
                   const std::string &payload);

// write_package with attrs and the signature attributes of payload as the header.
void assemble(const std::string &out, int format, attributes attrs, const std::string &payload,
              EVP_PKEY *key, const X509 *cert);

} // namespace zb

#endif
