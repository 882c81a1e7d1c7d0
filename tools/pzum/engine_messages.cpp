// Which engine lines are internal, and the few failures whose lines are said again in plain
// words. The lines keep their characters: in the log file always, on standard error with
// --verbose.
#include "tools/pzum/engine_messages.h"

#include <regex>
#include <string_view>

#include "foundation/log.h"

namespace pz {

namespace {

struct watch {
    bool verbose = false;
    std::string reason;
};

watch the_watch;

// A line about a result code or an abort, which the reason line before it has said.
bool internal(std::string_view msg) {
    static const std::regex code(R"(.* failed with rc=-?[0-9]+\n?|.*, rc=-?[0-9]+\n?)");
    return msg.ends_with(": Aborting") || std::regex_match(msg.begin(), msg.end(), code);
}

// The plain words of a line that tells why a package change failed, or empty.
std::string plain_reason(const std::string &msg) {
    static const std::regex owned(
        R"(aborting installation, (.+) exists and belongs to package (.+))");
    std::smatch m;
    if (std::regex_match(msg, m, owned))
        return "file " + m[1].str() + " is already owned by " + m[2].str();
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
