// The limits on what a payload may expand to, so that a small package file that unpacks to
// an enormous archive (a "zip bomb") stops long before it fills the disk.
#include "engine/handle/payload_limits.h"

#include <cstdio>
#include <limits>

namespace zu::zuf {

namespace {

std::int64_t or_default(std::int64_t v, std::int64_t fallback) {
    // A field of zero or less counts as not set, so a zeroed handle gets the defaults.
    return v > 0 ? v : fallback;
}

std::int64_t read_one(ekva *cfg, const char *key, std::int64_t fallback) {
    const char *text = cfg ? ekva_getval(cfg, key) : nullptr;
    if (!text) return fallback;
    std::int64_t v = 0;
    if (parse_limit(text, v)) return v;
    std::fprintf(stderr, "Invalid value %s for %s in zum config, using %lld\n", text, key,
                 static_cast<long long>(fallback));
    return fallback;
}

} // namespace

limits limits_of(const zum_handle *h) {
    return {or_default(h ? h->zuf_max_expanded : 0, ZUF_MAX_EXPANDED_DEFAULT),
            or_default(h ? h->zuf_max_entries : 0, ZUF_MAX_ENTRIES_DEFAULT)};
}

bool parse_limit(const char *text, std::int64_t &out) {
    if (!text) return false;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Tested before the multiplication, because v * 10 + digit stays within max exactly when v
        // is at most (max - digit) / 10; signed overflow cannot occur.
        if (v > (max - (*p - '0')) / 10) return false;
        v = v * 10 + (*p - '0');
    }
    // No digit was read, as with "", "K" or "-5".
    if (p == text) return false;
    int shift = 0;
    switch (*p) {
    case '\0':
        break;
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        return false;
    }
    // Nothing may follow the one suffix letter, so "10KB" is refused.
    if (*p && p[1] != '\0') return false;
    // The shift is checked before it is made: for T, max >> 40 is 8388607, so "8388607T" passes
    // and "8388608T" does not. out is written only on success.
    if (v == 0 || v > (max >> shift)) return false;
    out = v << shift;
    return true;
}

void read_limits(ekva *cfg, zum_handle *h) {
    h->zuf_max_expanded = read_one(cfg, kExpandedKey, ZUF_MAX_EXPANDED_DEFAULT);
    h->zuf_max_entries = read_one(cfg, kEntriesKey, ZUF_MAX_ENTRIES_DEFAULT);
}

} // namespace zu::zuf
