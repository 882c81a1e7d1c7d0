#include "tools/zuk-build/zb_files.h"

#include <cerrno>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/io.h"

namespace zb {

void fail_errno(const std::string &what) {
    throw error(what + ": " + std::strerror(errno));
}

void write_whole(const std::string &path, std::string_view content, mode_t mode) {
    zu::atomic_file file;
    if (const int err = file.open(path, mode)) {
        errno = err;
        fail_errno("cannot create a file beside " + path);
    }
    // Not flushed: a build's outputs are made again should the machine stop.
    const int err = zu::write_all(file.fd(), content) ? file.commit(false) : errno;
    if (err) {
        errno = err;
        fail_errno("cannot write " + path);
    }
}

} // namespace zb
