// Reading the small files a backend keeps or is given: whole, never blocking on a FIFO.
#ifndef ZUC_COMMON_FILES_H
#define ZUC_COMMON_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zucbase {

// Whether name is a plain file name inside its directory: not empty, no '/', not "." or "..".
bool plain_name(std::string_view name);
// The whole regular file at path into out; false with errno set (EISDIR, EINVAL for what is
// not a regular file, EFBIG for one of more than limit bytes).
bool read_whole(const std::string &path, std::string &out, std::size_t limit = SIZE_MAX);
// Likewise from an open descriptor, read from where it stands.
bool read_whole(int fd, std::string &out, std::size_t limit = SIZE_MAX);

} // namespace zucbase

#endif
