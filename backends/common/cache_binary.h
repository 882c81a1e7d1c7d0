// The binary form of a catalogue cache (catalogue/cache.ldif.bin): the records the LDIF
// cache holds, laid out so that they are read without parsing any LDIF. The LDIF stays the
// truth: the binary form names the LDIF file it was made from (device, inode, size, change
// and modification times), and a reader takes it only when that file is still the same one,
// the checksum holds and every offset lies inside the file; otherwise it reads the LDIF.
#ifndef ZUC_COMMON_CACHE_BINARY_H
#define ZUC_COMMON_CACHE_BINARY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "backends/common/catalogue_text.h"

namespace zucbase {

// The binary form's file inside the cache directory.
inline constexpr const char *kCacheBinaryName = "cache.ldif.bin";
// Raised whenever the layout changes; a form of another version is not read.
inline constexpr std::uint32_t kCacheBinaryVersion = 1;

// Which LDIF file a binary form was made from.
struct ldif_stamp {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const ldif_stamp &) const = default;
};
ldif_stamp stamp_of(const struct stat &st);

// What the binary form holds: the LDIF's header entry as its text, the records as they were
// read from the LDIF, and what that reading skipped (repeated in the warnings).
struct cache_image {
    ldif_stamp stamp;
    std::string header_entry;
    parsed_catalogue parsed;
};

// The binary form of what reading the LDIF file stamp names gave: its header entry's text
// and what parsed; "" when the form cannot hold it (4 GiB of text or more).
std::string encode_cache_binary(const ldif_stamp &stamp, std::string_view header_entry,
                                const parsed_catalogue &parsed);
// The same with the records given apart from the counts of parsed (whose records are not
// read), written as the cache file holds them when with_sha256 is false: without their
// SHA-256 signature, which the LDIF cache leaves out. Nothing is copied.
std::string encode_cache_binary(const ldif_stamp &stamp, std::string_view header_entry,
                                const parsed_catalogue &counts, const record_list &records,
                                bool with_sha256);
// The image in bytes, or false when they are not a whole, undamaged binary form of this
// version made from the LDIF file expected names (NULL: of any file). Allocation failure
// throws std::bad_alloc.
bool decode_cache_binary(std::string_view bytes, const ldif_stamp *expected, cache_image &out);
// The checksum the form ends with, over everything before it.
std::uint64_t cache_binary_checksum(std::string_view bytes);

} // namespace zucbase

#endif
