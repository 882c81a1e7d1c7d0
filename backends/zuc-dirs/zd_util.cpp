// Small helpers of the directory backend: its log line, directory lists, file names,
// whole-file reads and LDIF entry walks.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/zuc-dirs/zd_internal.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"

namespace zucdirs {

void note(log_handle *log, int level, const char *fmt, ...) {
    log_handle *h = log ? log : llog;
    if (!h) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(h->msg, sizeof h->msg, fmt, ap);
    va_end(ap);
    log_write(h, level, nullptr);
}

std::vector<std::string> split_dirs(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view piece = list.substr(0, colon);
        if (!piece.empty()) out.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return out;
}

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string resolve(const std::string &dir) {
    zu::unique_str real(realpath(dir.c_str(), nullptr));
    if (!real) return {};
    return real.get();
}

bool read_whole(const std::string &path, std::string &out) {
    out.clear();
    // Not blocking on open: a FIFO in place of an index must not hang the catalogue.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err) {
        ::close(fd);
        errno = err;
        return false;
    }
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// Whether the text consumed up to end finished with an empty line.
bool ends_in_empty_line(std::string_view text) {
    return text.ends_with("\n\n") || text.ends_with("\n\r\n");
}

} // namespace

walk_result for_each_entry(std::string_view text,
                           const std::function<void(const char *, long)> &each) {
    walk_result result;
    const char *const end = text.data() + text.size();
    const char *pos = text.data();
    while (pos < end) {
        char *entry = nullptr;
        long len = 0;
        const char *next = ldif_get_entry(pos, static_cast<long>(end - pos), &entry, &len);
        zu::unique_str owned(entry);
        if (!next || next <= pos) break;
        const std::string_view span(pos, static_cast<std::size_t>(next - pos));
        pos = next;
        if (!entry) {
            if (span.find_first_not_of(" \t\r\n") != std::string_view::npos) ++result.stray;
            continue;
        }
        if (pos == end && !ends_in_empty_line(text)) {
            result.complete = false;
            break;
        }
        each(entry, len);
    }
    return result;
}

} // namespace zucdirs
