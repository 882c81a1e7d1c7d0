// Values taken from local files ("name:< file://path" and "name;binary: path").
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/c_boundary.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace zu::ldif {

namespace {

constexpr size_t path_max = 1999;

std::atomic<int> file_refs_allowed{0};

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
    return zu::c_boundary(std::string(), [&] {
        std::string content;
        content.reserve(static_cast<size_t>(st.st_size));
        if (!zu::read_all(fd.get(), content)) content.clear();
        return content;
    });
}

} // namespace zu::ldif

int ldif_refers_to_files(const char *text_in, long len) {
    if (!text_in) return 0;
    std::string_view text(text_in, len > 0 ? static_cast<size_t>(len) : std::strlen(text_in));
    std::string line;
    auto check = [&line] {
        if (line.empty() || line.front() == '#') return false;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        const char marker = colon + 1 < line.size() ? line[colon + 1] : '\0';
        if (marker == '<') return true;
        return marker != ':' &&
               std::string_view(line).substr(0, colon).find(";binary") != std::string_view::npos;
    };
    // Logical lines: a physical line that starts with one space continues the one before.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view physical = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        if (!physical.empty() && physical.front() == ' ') {
            line.append(physical.substr(1));
            continue;
        }
        if (check()) return 1;
        line.assign(physical);
    }
    return check() ? 1 : 0;
}

int ldif_set_file_refs(int allow) {
    return zu::ldif::file_refs_allowed.exchange(allow ? 1 : 0);
}
