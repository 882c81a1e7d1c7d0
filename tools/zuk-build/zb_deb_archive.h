// The two tar streams of a Debian binary package, read as dpkg-deb hands them out
// (--ctrl-tarfile, --fsys-tarfile): dpkg-deb knows the ar container and every compression
// a .deb may use, libarchive reads the tar. Failures throw zb::error naming the file.
#ifndef ZUKBUILD_ZB_DEB_ARCHIVE_H
#define ZUKBUILD_ZB_DEB_ARCHIVE_H

#include <functional>
#include <string>

#include <archive.h>
#include <archive_entry.h>

namespace zb::deb {

enum class member { control, data };

// Calls each for every entry of the member's tar stream, in order; each may read the
// entry's data from a. A failure of dpkg-deb (not a .deb, truncated) or of the stream ends
// the reading with an error naming deb.
void read_member(const std::string &deb, member which,
                 const std::function<void(struct archive *a, struct archive_entry *e)> &each);

} // namespace zb::deb

#endif
