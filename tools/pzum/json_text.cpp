/*
 * Turns text into a quoted JSON string: display_text prepares it first, then quotes, backslashes
 * and control bytes are escaped.
 */
#include "tools/pzum/json_text.h"

#include <cstdio>

#include "foundation/display_text.h"

namespace pz {

std::string json_string(std::string_view text) {
    // This comes first so that any backslash it adds is doubled below.
    const std::string shown = zu::display_text(text);
    std::string out = "\"";
    for (const char c : shown) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace pz
