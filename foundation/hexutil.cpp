// Hexadecimal text: bytes to uppercase digits, and digits of either case back to bytes.
#include "foundation/hexutil.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

char *bin2hex(const unsigned char *bytes, size_t len) {
    if (!bytes || len == 0 || len > (SIZE_MAX - 1) / 2) return nullptr;
    static constexpr char digits[] = "0123456789ABCDEF";
    auto *out = static_cast<char *>(std::malloc(2 * len + 1));
    if (!out) return nullptr;
    for (size_t i = 0; i < len; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    out[2 * len] = '\0';
    return out;
}

int hexchr2bin(char c, unsigned char *out) {
    if (!out) return 0;
    if (c >= '0' && c <= '9')
        *out = static_cast<unsigned char>(c - '0');
    else if (c >= 'A' && c <= 'F')
        *out = static_cast<unsigned char>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        *out = static_cast<unsigned char>(c - 'a' + 10);
    else
        return 0;
    return 1;
}

int hexs2bin(const char *hex, unsigned char **out) {
    if (!hex || !out) return 0;
    const size_t len = std::strlen(hex);
    // The count is returned as an int, so text too long for one is refused outright.
    if (len == 0 || len % 2 != 0 || len / 2 > static_cast<size_t>(INT_MAX)) return 0;
    const size_t n = len / 2;
    auto *bytes = static_cast<unsigned char *>(std::malloc(n));
    if (!bytes) return 0;
    *out = bytes;
    for (size_t i = 0; i < n; ++i) {
        unsigned char hi = 0, lo = 0;
        if (!hexchr2bin(hex[2 * i], &hi) || !hexchr2bin(hex[2 * i + 1], &lo)) return 0;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return static_cast<int>(n);
}

} // extern "C"
