// The time limit of package scripts: a script that never ends must not hold the inventory
// lock for ever.
#include "engine/handle/script_timeout.h"

#include <cstdio>

namespace zu::handle {

namespace {

// A week is far beyond any script that is still working.
constexpr long kMaxSeconds = 7L * 24 * 3600;

bool parse_seconds(const char *text, long &out) {
    long v = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > kMaxSeconds) return false;
    }
    if (p == text || *p != '\0') return false;
    out = v;
    return true;
}

} // namespace

void read_script_timeout(ekva *cfg, zum_handle *h) {
    h->script_timeout = 0;
    const char *text = cfg ? ekva_getval(cfg, kScriptTimeoutKey) : nullptr;
    if (!text) return;
    long v = 0;
    if (!parse_seconds(text, v)) {
        std::fprintf(stderr, "Invalid value %s for %s in zum config, using %ld\n", text,
                     kScriptTimeoutKey, ZUM_SCRIPT_TIMEOUT_DEFAULT);
        return;
    }
    h->script_timeout = v == 0 ? -1 : v;
}

} // namespace zu::handle
