// What a package declares it unpacks to, and the bound its unpacking is held to: a payload
// that writes more than its description says is refused while it is written, so that a
// package declaring a few kilobytes cannot fill a file system.
#ifndef ZUM_ENGINE_PACKAGE_FILE_DECLARED_SIZE_H
#define ZUM_ENGINE_PACKAGE_FILE_DECLARED_SIZE_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/zum.h"

namespace zu::zuf {

// ezukDataSize counts the bytes of the regular files under data/ and nothing else (the
// builder sums their sizes). The data fork may write that much and this little more, for a
// builder that counts a little differently; directories and links write no file bytes and
// are bounded by the entry limit.
inline constexpr std::int64_t kDataSlack = 64 * 1024;
// The other forks (description, hash lists, scripts, link and mode lists, configuration
// files) are declared nowhere: together they may write this much, room for the hash lists of
// some 80000 files and generous configuration.
inline constexpr std::int64_t kOtherForks = 8 * 1024 * 1024;

// The ezukDataSize of the last info/desc.txt of the payload on fp, read from its current
// position (the first payload byte, the signature checked) without writing anything; the
// stream is put back there. -1 when the payload has no readable description (the
// transaction refuses it once unpacked; the handle's limits bound it meanwhile), or passes
// the handle's limits first (the unpacking that follows says so). nullopt when the stream
// cannot be put back.
// The same walk tells shape (when given) what the data fork holds: its regular files'
// system paths in payload order, and whether that is all it holds besides directories (no
// link of any fork, no path twice, the whole payload walked) and the package has no
// pre-install script.
struct data_shape {
    std::vector<std::string> files;
    bool plain = true;
};
std::optional<std::int64_t> declared_data_size(const zum_handle *h, std::FILE *fp,
                                               data_shape *shape = nullptr);

} // namespace zu::zuf

#endif
