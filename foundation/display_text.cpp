// Escaping for display; see display_text.h for the form.
#include "foundation/display_text.h"

#include <cstddef>

namespace {

// Length of the valid UTF-8 sequence at pos (1 to 4), or 0 when the byte there starts none:
// overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
std::size_t utf8_length(std::string_view s, std::size_t pos, char32_t &cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xe0) == 0xc0) {
        len = 2;
        cp = b0 & 0x1f;
        min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3;
        cp = b0 & 0x0f;
        min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - pos < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

// Characters that move the cursor, change the terminal's state or reorder what is shown.
bool is_control(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
    if (cp >= 0x202a && cp <= 0x202e) return true; // embeddings and overrides
    if (cp >= 0x2066 && cp <= 0x2069) return true; // isolates
    return cp == 0x2028 || cp == 0x2029;           // line and paragraph separators
}

// How many bytes at pos are shown as they are (a whole character), or 0 when the byte at
// pos is shown as an escape.
std::size_t shown_as_is(std::string_view s, std::size_t pos) {
    char32_t cp = 0;
    const std::size_t len = utf8_length(s, pos, cp);
    return len > 0 && !is_control(cp) ? len : 0;
}

void append_escape(std::string &out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
}

// Whether a backslash before pos would join what is shown from pos into an escape.
bool starts_like_escape(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return false;
    if (s[pos] == '\\' || s[pos] == 'x') return true;
    return shown_as_is(s, pos) == 0;
}

// Escapes a piece that holds no line feed, or whose line feeds are escaped too.
void append_shown(std::string &out, std::string_view text, bool double_backslashes) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = shown_as_is(text, pos);
        if (len == 0) {
            append_escape(out, static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        if (double_backslashes && text[pos] == '\\' && starts_like_escape(text, pos + 1))
            out += '\\';
        out.append(text.substr(pos, len));
        pos += len;
    }
}

std::string shown_lines(std::string_view text, bool double_backslashes) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t nl = text.find('\n');
        append_shown(out, text.substr(0, nl), double_backslashes);
        if (nl == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(nl + 1);
    }
    return out;
}

} // namespace

namespace zu {

std::string display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_shown(out, text, true);
    return out;
}

std::string display_lines(std::string_view text) {
    return shown_lines(text, true);
}

std::string display_message(std::string_view text) {
    return shown_lines(text, false);
}

bool is_printable_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = shown_as_is(text, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

} // namespace zu
