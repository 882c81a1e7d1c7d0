// Writing attribute lines, folded to at most LDIF_LINE_MAX characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "foundation/c_boundary.h"
#include "foundation/display_text.h"
#include "ldif/base64.h"
#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace {

// Formats attribute lines as LDIF, encoding values in base64 where plain text would not survive
// and folding long lines. append_attr_line does the work on a std::string, with needs_base64
// choosing the form and encode_base64 producing it. ldif_write then appends the finished line to a
// malloc buffer, and ldif_fwrite sends it to a stream. Since the line is complete before either
// touches its target, a refused attribute leaves nothing behind.
constexpr size_t continuation_max = LDIF_LINE_MAX - 1; // after the leading space

bool needs_base64(std::string_view value, int mode) {
    if (value.empty()) return false;
    const char first = value.front();
    if (first == ':' || first == '<' || first == ' ') return true;
    // UTF-8 mode writes what people read, often on a terminal: plain only what is shown as
    // it is, so that neither a control character nor a byte that is not UTF-8 goes out raw.
    if (mode == LDIF_UTF8) return !zu::is_printable_utf8(value);
    for (unsigned char c : value)
        if (c == '\n' || c == '\r' || c >= 0x80) return true;
    return false;
}

} // namespace

namespace zu::ldif {

bool encode_base64(std::string_view bytes, std::string &out) {
    const size_t n = bytes.size();
    if (n > (SIZE_MAX - 8) / 4 * 3) {
        std::fputs("Failed to allocate base64 buffer\n", stderr);
        return false;
    }
    const size_t expected = (n + 2) / 3 * 4;
    if (!zu::c_boundary_void([&] { out.assign(expected + 1, '\0'); })) {
        std::fputs("Failed to allocate base64 buffer\n", stderr);
        return false;
    }
    const int got = lutil_b64_ntop(reinterpret_cast<const unsigned char *>(bytes.data()), n,
                                   out.data(), out.size());
    if (got < 0 || static_cast<size_t>(got) != expected) {
        std::fprintf(stderr, "Failed to encode binary value: %d\n", got);
        out.clear();
        return false;
    }
    out.resize(expected);
    return true;
}

// Names so long that "name: " alone passes the line limit are refused; shorter ones that
// leave no room for value characters on the first line start the value on the next line.
bool append_attr_line(std::string &out, const char *name, const char *value, size_t vlen,
                      int mode) {
    if (!name || !*name) {
        out += '\n';
        return true;
    }
    // A null value is accepted in binary mode only with length 0, as an empty value.
    if (mode == LDIF_BINARY && !value && vlen > 0) return false;

    std::string encoded;
    std::string_view text;
    bool base64 = false;
    if (mode == LDIF_BINARY) {
        if (!encode_base64(std::string_view(value ? value : "", value ? vlen : 0), encoded))
            return false;
        text = encoded;
        base64 = true;
    } else {
        // Outside binary mode vlen is ignored and the value ends at its first NUL.
        text = value ? std::string_view(value) : std::string_view();
        if (needs_base64(text, mode)) {
            if (!encode_base64(text, encoded)) return false;
            text = encoded;
            base64 = true;
        }
    }

    const std::string_view passed(name);
    std::string_view written = passed;
    const bool binary_name = passed.find(";binary") != std::string_view::npos;
    if (binary_name) written = passed.substr(0, passed.find(';'));
    // A name with ";binary" gets the double colon even when nothing was encoded here, so outside
    // binary mode its value must already be base64.
    const std::string_view sep = (base64 || binary_name) ? ":: " : ": ";

    const size_t prefix = written.size() + sep.size();
    // The last refusal, still ahead of the first append, so a false result leaves out unchanged.
    if (prefix + text.size() > LDIF_LINE_MAX && prefix > LDIF_LINE_MAX) return false;

    out.reserve(out.size() + prefix + text.size() + text.size() / continuation_max * 2 + 2);
    out.append(written);
    out.append(sep);
    if (prefix + text.size() <= LDIF_LINE_MAX) {
        out.append(text);
        out += '\n';
        return true;
    }
    // The first line's share counts the name as passed, not as written.
    const size_t counted = passed.size() + sep.size();
    // Were the limit 76, jpegPhoto;binary would count 16 + 3 = 19 and leave 57 value characters,
    // although only 12 characters are written before them.
    size_t first = counted < LDIF_LINE_MAX ? LDIF_LINE_MAX - counted : 0;
    if (first > text.size()) first = text.size();
    out.append(text.substr(0, first));
    out += '\n';
    for (size_t at = first; at < text.size(); at += continuation_max) {
        out += ' ';
        out.append(text.substr(at, continuation_max));
        out += '\n';
    }
    return true;
}

} // namespace zu::ldif

// On failure the caller's buffer is left as it was and stays the caller's.
extern "C" char *ldif_write(char *buf, size_t *len, const char *name, const char *value,
                            size_t vlen, int mode) {
    if (!len || (buf == nullptr && *len != 0)) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> char * {
        std::string line;
        if (!zu::ldif::append_attr_line(line, name, value, vlen, mode)) return nullptr;
        char *grown = static_cast<char *>(std::realloc(buf, *len + line.size() + 1));
        if (!grown) return nullptr;
        std::memcpy(grown + *len, line.data(), line.size());
        *len += line.size();
        grown[*len] = '\0';
        return grown;
    });
}

extern "C" size_t ldif_fwrite(FILE *fp, const char *name, const char *value, size_t vlen,
                              int mode) {
    if (!fp) return 0;
    return zu::c_boundary(0, [&]() -> size_t {
        std::string line;
        if (!zu::ldif::append_attr_line(line, name, value, vlen, mode)) return 0;
        if (std::fwrite(line.data(), 1, line.size(), fp) != line.size()) return 0;
        return line.size();
    });
}
