// Values taken from local files ("name:< file://path" and "name;binary: path").
#include <atomic>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace zu::ldif {

namespace {

constexpr size_t path_max = 1999;

std::atomic<int> file_refs_allowed{0};

class unique_fd {
  public:
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() {
        if (fd_ >= 0) close(fd_);
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

std::string read_file_reference(std::string_view url) {
    if (!file_refs_allowed.load()) return {};
    constexpr std::string_view scheme = "file://";
    if (url.starts_with(scheme)) url.remove_prefix(scheme.size());
    if (url.empty() || url.size() > path_max || url.find('\0') != std::string_view::npos) return {};

    const std::string path(url);
    // Non-blocking open so that a FIFO named here cannot stall the reader; only regular
    // files are read, so a device cannot feed it without end.
    unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return {};
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};

    // A file too big to hold is one that cannot be read.
    try {
        std::string content;
        content.reserve(static_cast<size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t got = read(fd.get(), chunk, sizeof chunk);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                return {};
            }
            content.append(chunk, static_cast<size_t>(got));
        }
        return content;
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace zu::ldif

int ldif_set_file_refs(int allow) {
    return zu::ldif::file_refs_allowed.exchange(allow ? 1 : 0);
}
