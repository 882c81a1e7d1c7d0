// The check of a package file as it arrives: never more bytes than the catalogue lists, and
// at the end exactly that many with the listed SHA-1.
#include <cinttypes>
#include <new>

#include "backends/common/files.h"
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

// Letters must be lowercase, because verdict() compares its own lowercase hex with this text as it
// stands. The length is two characters for each digest byte: SHA-1 has 20 bytes, so 40 characters.
// Null and empty text both fail.
bool sha1_hex(const char *text) {
    if (!text) return false;
    std::size_t n = 0;
    for (; text[n]; ++n)
        if (!((text[n] >= '0' && text[n] <= '9') || (text[n] >= 'a' && text[n] <= 'f')))
            return false;
    return n == 2 * static_cast<std::size_t>(EVP_MD_get_size(EVP_sha1()));
}

} // namespace

std::string unfetchable(const zuk_info &zui) {
    if (!zui.rel_uri || !zucbase::plain_name(zui.rel_uri)) return "it names no file of a mirror";
    if (zui.file_size < 0) return "its file size is not known";
    if (!sha1_hex(zui.file_hash)) return "its file hash is not a SHA-1";
    return "";
}

package_check::package_check(const zuk_info &zui) : zui_(zui), md_(EVP_MD_CTX_new()) {
    if (!md_) throw std::bad_alloc();
    reset();
}

// Must run before each new attempt: it clears the count and restarts the digest, which takes no
// more data once verdict() has finalised it.
void package_check::reset() {
    bytes_ = 0;
    if (EVP_DigestInit_ex(md_.get(), EVP_sha1(), nullptr) != 1) throw std::bad_alloc();
}

bool package_check::add(const char *data, std::size_t len) {
    // The count grows before the test, so a file that went over stays over and verdict() says so
    // too. With a listed size of 100, chunks of 60 and 50 make 110, and the second is refused
    // unhashed.
    bytes_ += static_cast<std::int64_t>(len);
    if (bytes_ > zui_.file_size) return false;
    return EVP_DigestUpdate(md_.get(), data, len) == 1;
}

std::string package_check::too_long() const {
    return "too long: more than " + std::to_string(zui_.file_size) + " bytes";
}

std::string package_check::verdict() {
    if (bytes_ > zui_.file_size) return too_long();
    if (bytes_ < zui_.file_size)
        return "short: " + std::to_string(bytes_) + " of " + std::to_string(zui_.file_size) +
               " bytes";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md_.get(), digest, &len) != 1) return "the SHA-1 could not be computed";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: byte 0xa3 adds 'a', then '3'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    if (hex != zui_.file_hash)
        return "hash mismatch: SHA-1 " + hex + ", expected " + zui_.file_hash;
    return "";
}

} // namespace zuchttp
