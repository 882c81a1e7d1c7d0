// The Debian changelog of a laid-out package (data/usr/share/doc/NAME/changelog.Debian.gz),
// unpacked into info/changelog.txt, where pzum changelog finds it.
#ifndef ZUKBUILD_ZB_DEB_CHANGELOG_H
#define ZUKBUILD_ZB_DEB_CHANGELOG_H

#include <string>
#include <vector>

namespace zb::deb {

// Writes tree/info/changelog.txt from the package's gzip'd Debian changelog, when it has
// one that is a regular file; one longer than a package may carry, or that is no gzip
// data, is left out with a warning.
void carry_changelog(const std::string &tree, const std::string &name,
                     std::vector<std::string> &warnings);

} // namespace zb::deb

#endif
