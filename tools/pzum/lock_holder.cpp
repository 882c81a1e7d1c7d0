// Who holds the inventory lock: the holder writes its process id into the lock file, and
// /proc names the program. Either may be gone or unreadable by the time we look.
#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// The first line of a small file, never through a link; empty when unreadable.
std::string first_line(const std::string &path) {
    const zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {};
    char buf[64];
    const ssize_t n = zu::read_all(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string text(buf, static_cast<std::size_t>(n));
    if (const std::size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

} // namespace

std::string lock_holder(const std::string &inventory) {
    const std::string pid = first_line(inventory + "/lock");
    char *end = nullptr;
    const long v = std::strtol(pid.c_str(), &end, 10);
    if (pid.empty() || *end || v <= 0) return {};
    const std::string id = std::to_string(v);
    const std::string comm = first_line("/proc/" + id + "/comm");
    return comm.empty() ? "process " + id : "process " + id + " (" + comm + ")";
}

} // namespace pz
