// Whole reads and writes on descriptors: every call retries on EINTR and goes on after a
// short count, so that callers see only "all of it" or an errno.
#ifndef ZUM_FOUNDATION_IO_H
#define ZUM_FOUNDATION_IO_H

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "foundation/api.h"

namespace zu {

// Writes all n bytes; false with errno set on failure (EIO when a write made no progress).
ZUM_API bool write_all(int fd, const void *data, std::size_t n);
inline bool write_all(int fd, std::string_view text) {
    return write_all(fd, text.data(), text.size());
}
// The same at offset at, leaving the file offset alone.
ZUM_API bool pwrite_all(int fd, const void *data, std::size_t n, off_t at);

// Reads until n bytes or the end of the file: the count read, or -1 with errno set.
ZUM_API ssize_t read_all(int fd, void *data, std::size_t n);
// Appends everything up to the end of the file to out; false with errno set on failure.
ZUM_API bool read_all(int fd, std::string &out);

} // namespace zu

#endif
