/*
 * Turns failed system calls into thrown errors and replaces files whole: the content goes to a
 * scratch file in the target's own directory, which is renamed over the target only after every
 * earlier step succeeded.
 */
#include "tools/zuk-build/zb_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace zb {

void fail_errno(const std::string &what) {
    throw error(what + ": " + std::strerror(errno));
}

void write_whole(const std::string &path, std::string_view content, mode_t mode) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) fail_errno("cannot create a file beside " + path);
    bool ok = fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // close and unlink may overwrite errno, so the value of the first failure is kept for the
    // message.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
        fail_errno("cannot write " + path);
    }
}

} // namespace zb
