// A Debian binary package laid out as a package tree that `pack` takes: its files under
// data/, its conffiles under conf/, its symbolic links in info/link.txt, its set-ID modes
// in info/perm.txt, and its description in the fields of the pack request.
#ifndef ZUKBUILD_ZB_DEB_STAGE_H
#define ZUKBUILD_ZB_DEB_STAGE_H

#include <string>
#include <vector>

#include "tools/zuk-build/zb_pack.h"

namespace zb::deb {

struct staged_package {
    std::string deb;                   // the file read
    std::string tree;                  // where it was laid out
    std::string file_name;             // NAME_VERSION_ARCH.zuk, versions as version_here
    package_fields fields;             // name, version, architecture, description ...
    std::vector<std::string> warnings; // what could not be carried over
};

// Lays out deb in tree (an empty directory). Throws zb::error naming deb for what is not
// a Debian package or holds what a package here cannot: paths climbing out of the root,
// device nodes, FIFOs and sockets, hard links to what is not a file of the package.
staged_package stage(const std::string &deb, const std::string &tree);

} // namespace zb::deb

#endif
