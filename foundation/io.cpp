// Whole reads and writes on descriptors.
#include "foundation/io.h"

#include <cerrno>

#include <unistd.h>

namespace zu {

namespace {

// Calls write_some(p, n, done) until all n bytes are written.
template <typename Write> bool write_whole(const void *data, std::size_t n, Write write_some) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = write_some(p + done, n - done, done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

bool write_all(int fd, const void *data, std::size_t n) {
    return write_whole(data, n, [fd](const char *p, std::size_t left, std::size_t) {
        return ::write(fd, p, left);
    });
}

bool pwrite_all(int fd, const void *data, std::size_t n, off_t at) {
    return write_whole(data, n, [fd, at](const char *p, std::size_t left, std::size_t done) {
        return ::pwrite(fd, p, left, at + static_cast<off_t>(done));
    });
}

ssize_t read_all(int fd, void *data, std::size_t n) {
    char *p = static_cast<char *>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool read_all(int fd, std::string &out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        out.append(buf, static_cast<std::size_t>(r));
    }
}

} // namespace zu
