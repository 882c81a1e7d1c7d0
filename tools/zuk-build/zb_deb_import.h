// Debian binary packages made into signed package files, through the same packing as
// `pack`: each .deb is laid out as a package tree (zb_deb_stage.h) and packed.
#ifndef ZUKBUILD_ZB_DEB_IMPORT_H
#define ZUKBUILD_ZB_DEB_IMPORT_H

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "tools/zuk-build/zb_pack.h"

namespace zb::deb {

struct imported {
    std::string deb;
    std::string output; // the package file written
    package_fields fields;
    std::vector<std::string> warnings;
    pack_result packed;
};

// Every .deb is read and laid out before the first package file is written, so a file
// that is not a package, or holds what a package cannot, ends the run with nothing
// written. Each package file is then written whole or not at all into out_dir as
// NAME_VERSION_ARCH.zuk; two inputs of the same name there are refused up front.
std::vector<imported> import_debs(const std::vector<std::string> &debs, const std::string &out_dir,
                                  EVP_PKEY *key, const X509 *cert);

} // namespace zb::deb

#endif
