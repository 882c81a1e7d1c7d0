// JSON text: strings escaped and made valid UTF-8, structure punctuated as it is built.
#include "tools/pzum/json_writer.h"

#include <cstdio>

namespace pz {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t utf8_length(std::string_view s, std::size_t i) {
    // The caller guarantees that i is inside s; bytes after it are read only once the length check
    // has passed.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    // 0xc0 and 0xc1 could only start overlong forms, and bytes above 0xf4 only code points past
    // U+10FFFF, so the ranges leave them out.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2, cp = c & 0x1fu, min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3, cp = c & 0x0fu, min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: for c3 a9, cp starts as 3 and becomes 0xe9, which
        // is at least 0x80, so the length is 2.
        cp = (cp << 6) | (b(i + k) & 0x3fu);
    }
    // The lead byte alone does not settle validity: e0 80 80 decodes to 0, below 0x800, and ed a0
    // 80 to the surrogate 0xd800.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = utf8_length(text, i)) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                // Only one byte is skipped, so the next is tried afresh: e2 82 41 gives two
                // replacement characters and then A.
                out += "\\ufffd";
                ++i;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// One flag serves every depth: opening a container clears it, and closing one sets it again,
// because the closed container is itself a value of its parent. The caller must pair the begin and
// end calls; nothing here checks that.
void json_writer::before_value() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
}

json_writer &json_writer::begin_object() {
    before_value();
    out_ += '{';
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::end_object() {
    out_ += '}';
    need_comma_ = true;
    return *this;
}

json_writer &json_writer::begin_array() {
    before_value();
    out_ += '[';
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::end_array() {
    out_ += ']';
    need_comma_ = true;
    return *this;
}

json_writer &json_writer::key(std::string_view name) {
    before_value();
    out_ += json_string(name);
    out_ += ':';
    // The value after the colon must not get a comma. Keys a and b with values 1 and 2 thus give
    // {"a":1,"b":2}.
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::value(std::string_view text) {
    before_value();
    out_ += json_string(text);
    return *this;
}

// Without this overload a char pointer would pick value(bool), since a built-in conversion beats
// the one to string_view.
json_writer &json_writer::value(const char *text) {
    return text ? value(std::string_view(text)) : null();
}

json_writer &json_writer::value(std::int64_t number) {
    before_value();
    out_ += std::to_string(number);
    return *this;
}

json_writer &json_writer::value(bool yes) {
    before_value();
    out_ += yes ? "true" : "false";
    return *this;
}

json_writer &json_writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

// fputs stops at a NUL, but json_string escapes that byte, so the document holds none. The final
// flush is part of the result because a write error may only show when the buffer is emptied.
bool json_writer::print() const {
    std::fflush(stderr);
    return std::fputs(out_.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
           std::fflush(stdout) == 0;
}

} // namespace pz
