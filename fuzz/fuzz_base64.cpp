// Base64 decoding; what decodes must encode and decode again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ldif/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<unsigned char> bytes(LUTIL_BASE64_DECODE_LEN(size) + 1);
    const int n = lutil_b64_pton(text.c_str(), bytes.data(), bytes.size());
    if (n < 0) return 0;

    std::vector<char> encoded(LUTIL_BASE64_ENCODE_LEN(static_cast<size_t>(n)));
    const int m =
        lutil_b64_ntop(bytes.data(), static_cast<size_t>(n), encoded.data(), encoded.size());
    if (m < 0) std::abort();
    std::vector<unsigned char> again(static_cast<size_t>(n) + 1);
    const int k = lutil_b64_pton(encoded.data(), again.data(), again.size());
    if (k != n || std::memcmp(again.data(), bytes.data(), static_cast<size_t>(n)) != 0)
        std::abort();
    // A target one byte short must be refused, not overrun.
    if (n > 0 && lutil_b64_pton(encoded.data(), again.data(), static_cast<size_t>(n) - 1) != -1)
        std::abort();
    return 0;
}
