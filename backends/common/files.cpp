// Whole-file reads of the small files a backend keeps or is given.
#include "backends/common/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/io.h"
#include "foundation/unique_fd.h"

namespace zucbase {

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool read_whole(const std::string &path, std::string &out, std::size_t limit) {
    out.clear();
    // Not blocking on open: a FIFO in place of an index must not hang the catalogue.
    const zu::unique_fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return false;
    return read_whole(in.get(), out, limit);
}

bool read_whole(int fd, std::string &out, std::size_t limit) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        errno = EFBIG;
        return false;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = zu::read_all(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        // The file may grow while it is read; the bound holds all the same.
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            out.clear();
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace zucbase
