// Small texts of the HTTP backend: URLs of a mirror's files, and what comes from the network
// made safe to log or to keep.
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string url_escape(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string file_url(const mirror &m, std::string_view name) {
    return m.base + "/" + url_escape(name);
}

std::string shown_url(const mirror &m, std::string_view name) {
    return m.shown + "/" + url_escape(name);
}

std::string printable(std::string_view text, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        out += (c >= ' ' && c <= '~') ? c : '?';
    }
    return out;
}

bool usable_validator(std::string_view value) {
    // Sent back in a request header: no line break or control byte may ride along, and a
    // server has no reason to send a long one.
    if (value.empty() || value.size() > 512) return false;
    for (const char c : value)
        if (c < ' ' || c > '~') return false;
    return true;
}

} // namespace zuchttp
