// Control characters in names that come from a package, and where an entry's name leads.
#include "engine/package_file/names.h"

#include "foundation/display_text.h"

namespace zu::zuf {

namespace {

// The length of the control character at text[i], or 0 when there is none.
std::size_t control_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 1;
    if (c == 0xc2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9f) return 2;
    }
    return 0;
}

} // namespace

bool has_control_chars(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (control_at(text, i)) return true;
    return false;
}

std::string printable(std::string_view text) {
    return zu::display_text(text);
}

std::optional<std::string> payload_path(const char *name) {
    if (!name || *name == '/') return std::nullopt;
    std::string out;
    std::string_view rest(name);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

bool plain_file_name(std::string_view name) {
    // A name beginning with '-' would be read as an option by the commands that take it.
    return !name.empty() && name.front() != '.' && name.front() != '-' &&
           name.find('/') == std::string_view::npos && !has_control_chars(name);
}

} // namespace zu::zuf
