// Base64 with the standard alphabet and padding.
#include "ldif/base64.h"

#include <array>
#include <climits>
#include <cstdint>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int pad_code = 64;
constexpr int space_code = 65;
constexpr int bad_code = 66;

constexpr std::array<unsigned char, 256> make_decode_table() {
    std::array<unsigned char, 256> t{};
    for (auto &c : t) c = bad_code;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    t['='] = pad_code;
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = space_code;
    return t;
}

constexpr auto decode_table = make_decode_table();

} // namespace

extern "C" int lutil_b64_ntop(const unsigned char *src, size_t srclen, char *target,
                              size_t targsize) {
    if (!target || (!src && srclen > 0)) return -1;
    const size_t groups = srclen / 3 + (srclen % 3 != 0);
    if (groups > (static_cast<size_t>(INT_MAX) / 4)) return -1;
    const size_t out_len = groups * 4;
    if (targsize < out_len + 1) return -1;

    char *o = target;
    size_t i = 0;
    for (; i + 3 <= srclen; i += 3) {
        const uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8) | src[i + 2];
        *o++ = alphabet[(v >> 18) & 0x3f];
        *o++ = alphabet[(v >> 12) & 0x3f];
        *o++ = alphabet[(v >> 6) & 0x3f];
        *o++ = alphabet[v & 0x3f];
    }
    if (const size_t rest = srclen - i; rest > 0) {
        uint32_t v = uint32_t{src[i]} << 16;
        if (rest == 2) v |= uint32_t{src[i + 1]} << 8;
        *o++ = alphabet[(v >> 18) & 0x3f];
        *o++ = alphabet[(v >> 12) & 0x3f];
        *o++ = rest == 2 ? alphabet[(v >> 6) & 0x3f] : '=';
        *o++ = '=';
    }
    *o = '\0';
    return static_cast<int>(out_len);
}

// A NULL target only counts the bytes the text decodes to.
extern "C" int lutil_b64_pton(const char *src, unsigned char *target, size_t targsize) {
    if (!src) return -1;
    size_t count = 0;
    uint32_t group = 0;
    int filled = 0; // characters of the current group, padding included
    int pads = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(src); *p; ++p) {
        const unsigned char code = decode_table[*p];
        if (code == space_code) continue;
        if (code == bad_code) return -1;
        if (code == pad_code) {
            // Only the last one or two places of a group may be padding.
            if (filled < 2) return -1;
            ++pads;
            group <<= 6;
        } else {
            if (pads > 0) return -1; // data after padding
            group = (group << 6) | code;
        }
        if (++filled < 4) continue;

        const int bytes = 3 - pads;
        // The bits a padded group leaves over must be zero, so each text has one form.
        if ((pads == 1 && (group & 0xff) != 0) || (pads == 2 && (group & 0xffff) != 0)) return -1;
        if (count + bytes > static_cast<size_t>(INT_MAX)) return -1;
        if (target) {
            if (count + bytes > targsize) return -1;
            target[count] = static_cast<unsigned char>(group >> 16);
            if (bytes > 1) target[count + 1] = static_cast<unsigned char>(group >> 8);
            if (bytes > 2) target[count + 2] = static_cast<unsigned char>(group);
        }
        count += bytes;
        filled = 0;
        group = 0;
        if (pads > 0) {
            // The text ends here: only white space may follow.
            for (++p; *p; ++p)
                if (decode_table[*p] != space_code) return -1;
            return static_cast<int>(count);
        }
    }
    if (filled != 0) return -1; // an incomplete group lacks its padding
    return static_cast<int>(count);
}
