// Binding the programs' catalogue beside the running program.
#include "foundation/messages.h"

#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <unistd.h>

#include <string>

namespace {

constexpr const char *kDomain = "zum";

// PREFIX/share/locale for the program at PREFIX/DIR/NAME; "" when it cannot be told.
std::string locale_dir() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<std::size_t>(n));
    for (int up = 0; up < 2; ++up) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return {};
        path.resize(slash);
    }
    return path + "/share/locale";
}

} // namespace

void zum_messages_init(void) {
    ::setlocale(LC_MESSAGES, "");
    const std::string dir = locale_dir();
    if (dir.empty()) return;
    ::bindtextdomain(kDomain, dir.c_str());
    ::bind_textdomain_codeset(kDomain, "UTF-8");
}

const char *zum_tr(const char *msgid) {
    return msgid && *msgid ? ::dgettext(kDomain, msgid) : msgid;
}
