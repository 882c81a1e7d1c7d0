// Small text helpers of the file operations: sizes for people, and the last character.
#include <cstdio>
#include <cstring>

#include "engine/fileops.h"

namespace {

constexpr const char *units[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr int unit_count = static_cast<int>(sizeof units / sizeof units[0]);

} // namespace

extern "C" {

char *zum_zuf_pretty_size(char *buf, double size) {
    if (!buf) return nullptr;
    int n = 0;
    double value = size;
    if (!(size <= 1024.0)) {
        // Beyond the last unit the value simply grows in YB (NaN ends up there too).
        while (n < unit_count && !(value <= 1024.0)) {
            value *= 1.0 / 1024.0;
            ++n;
        }
    }
    const char *unit = n == 0 ? "bytes" : units[n - 1];
    int len = std::snprintf(buf, ZUF_PRETTY_SIZE_LEN, "%.*f %s", n, value, unit);
    // A value too wide for the buffer (a huge or hugely negative size) goes in exponent form.
    if (len < 0 || len >= ZUF_PRETTY_SIZE_LEN)
        std::snprintf(buf, ZUF_PRETTY_SIZE_LEN, "%.*e %s", n, value, unit);
    return buf;
}

char *last_char_is(const char *s, int c) {
    if (!s || !*s) return nullptr;
    const char *last = s + std::strlen(s) - 1;
    return *last == static_cast<char>(c) ? const_cast<char *>(last) : nullptr;
}

} // extern "C"
