// One logical line of LDIF: unfolding and the attribute forms.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ldif/base64.h"
#include "ldif/ldif_internal.h"

namespace zu::ldif {

namespace {

// Turns the text at a position into one attribute. read_logical_line joins the folded physical
// lines, then parse_line splits the result at its first colon and lets the character after it
// choose a plain, Base64 or file value. Each parse moves the position on, so a caller repeats it
// until it gets end.
void append_without_cr(std::string &out, std::string_view piece) {
    for (size_t start = 0; start < piece.size();) {
        size_t cr = piece.find('\r', start);
        if (cr == std::string_view::npos) cr = piece.size();
        out.append(piece.substr(start, cr - start));
        start = cr + 1;
    }
}

bool decode_base64(std::string_view text, std::string &out) {
    // The decoder wants a terminated string; a NUL inside would cut it short silently.
    if (text.find('\0') != std::string_view::npos) return false;
    const std::string src(text);
    // Room for the most the text can give, cut to the real count below: "TWE=" gets 3 bytes and
    // keeps 2.
    out.assign(LUTIL_BASE64_DECODE_LEN(src.size()), '\0');
    const int n =
        lutil_b64_pton(src.c_str(), reinterpret_cast<unsigned char *>(out.data()), out.size());
    if (n < 0) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

} // namespace

char *dup_bytes(std::string_view bytes) {
    char *p = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!p) return nullptr;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    return p;
}

size_t read_logical_line(std::string_view text, size_t pos, std::string &out, bool parse_rules) {
    out.clear();
    const size_t n = text.size();
    while (pos < n) {
        size_t lf = text.find('\n', pos);
        const bool last = lf == std::string_view::npos;
        if (last) lf = n;
        std::string_view piece = text.substr(pos, lf - pos);
        // A space after the line feed marks a fold, and both are skipped: "ab\n cd\nx" gives
        // "abcd" and returns 7, the position of x.
        const bool folded = !last && lf + 1 < n && text[lf + 1] == ' ';
        if (parse_rules) {
            append_without_cr(out, piece);
        } else {
            if (!folded && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            out.append(piece);
        }
        if (last) return n;
        if (!folded) return lf + 1;
        pos = lf + 2;
    }
    // Reached when pos starts at or past the end, or when the text stops right after a fold's
    // space.
    return pos;
}

ParseStatus parse_line(std::string_view text, size_t &pos, Attr &attr) {
    attr.name.clear();
    attr.value.clear();
    attr.binary = false;
    attr.blank = false;
    if (pos >= text.size()) return ParseStatus::end;

    std::string line;
    // pos moves before the line is judged, so even after bad_base64 it stands at the next line.
    pos = read_logical_line(text, pos, line, true);
    if (line.empty()) {
        attr.blank = true;
        return ParseStatus::ok;
    }
    if (line[0] == '#') {
        attr.name = "#";
        attr.value = "#";
        return ParseStatus::ok;
    }

    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        // No colon: the whole line names an attribute without value.
        attr.name = line;
        return ParseStatus::ok;
    }
    attr.name = line.substr(0, colon);
    const std::string_view rest(line);
    // Clamped because substr throws past the end: for "a:" the value would start at 3 in a line of
    // 2 characters.
    auto from = [&](size_t at) { return rest.substr(at < rest.size() ? at : rest.size()); };

    const char marker = colon + 1 < line.size() ? line[colon + 1] : '\0';
    if (marker == ':') {
        attr.binary = true;
        if (!decode_base64(from(colon + 3), attr.value) || attr.value.empty())
            return ParseStatus::bad_base64;
    } else if (marker == '<') {
        attr.binary = true;
        // A file that cannot be read leaves an empty value and still counts as ok, while an empty
        // Base64 value is an error.
        attr.value = read_file_reference(from(colon + 3));
    } else if (attr.name.find(";binary") != std::string::npos) {
        attr.binary = true;
        attr.value = read_file_reference(from(colon + 2));
    } else {
        attr.value = from(colon + 2);
    }
    return ParseStatus::ok;
}

} // namespace zu::ldif
