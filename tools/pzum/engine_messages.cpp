// Which engine lines are internal, and the few failures whose lines are said again in plain
// words. The lines keep their characters: in the log file always, on standard error with
// --verbose.
#include "tools/pzum/engine_messages.h"

#include <string_view>

#include "foundation/log.h"

namespace pz {

namespace {

struct watch {
    bool verbose = false;
    std::string reason;
};

watch the_watch;

bool all_digits(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A line about a result code or an abort, which the reason line before it has said.
bool internal(std::string_view msg) {
    if (msg.ends_with('\n')) msg.remove_suffix(1);
    if (msg.ends_with(": Aborting")) return true;
    for (std::string_view mark :
         {std::string_view(" failed with rc="), std::string_view(", rc=")}) {
        const std::size_t at = msg.rfind(mark);
        if (at != std::string_view::npos && all_digits(msg.substr(at + mark.size()))) return true;
    }
    return false;
}

// The plain words of a line that tells why a package change failed, or empty.
std::string plain_reason(std::string_view msg) {
    constexpr std::string_view owned_head = "aborting installation, ";
    constexpr std::string_view owned_mid = " exists and belongs to package ";
    if (msg.starts_with(owned_head)) {
        // A package name holds no blank; the path before it may.
        const std::size_t mid = msg.rfind(owned_mid);
        if (mid != std::string_view::npos && mid > owned_head.size())
            return "file " + std::string(msg.substr(owned_head.size(), mid - owned_head.size())) +
                   " is already owned by " + std::string(msg.substr(mid + owned_mid.size()));
    }
    if (msg == "zum_install_zuk: pre-install script got an error, aborting")
        return "its pre-install script failed";
    if (msg == "zum_install_zuk: post-install script got an error, aborting")
        return "its post-install script failed";
    return "";
}

int filter(void *data, int level, const char *msg) {
    auto &w = *static_cast<watch *>(data);
    const std::string text = msg ? msg : "";
    std::string reason = level == LOG_LVL_ERROR ? plain_reason(text) : "";
    const bool said_again = !reason.empty();
    if (said_again && w.reason.empty()) w.reason = std::move(reason);
    if (w.verbose) return 1;
    return said_again || internal(text) ? 0 : 1;
}

} // namespace

void watch_engine_messages(bool verbose) {
    the_watch.verbose = verbose;
    log_set_stderr_filter(filter, &the_watch);
}

std::string take_failure_reason() {
    std::string r = std::move(the_watch.reason);
    the_watch.reason.clear();
    return r;
}

} // namespace pz
