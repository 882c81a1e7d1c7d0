// Command lines of the privileged command: quoting and the version option.
#include "gui/gzum-cmdline.h"

#include <algorithm>

#include <glib.h>

#include "gui/gzum-shell.h"

namespace gz {

namespace {

bool plain_word(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return g_ascii_isalnum(c) ||
               std::string_view("/._+-,:@%").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

} // namespace

std::string shell_quoted(std::string_view raw) {
    const std::string copy(raw);
    // The copy supplies the NUL-terminated string g_shell_quote needs, which a string_view does
    // not promise.
    gchar *q = g_shell_quote(copy.c_str());
    std::string out(q);
    g_free(q);
    return out;
}

std::string program_word() {
    const std::string_view path = gzum_pzum_path();
    // An empty path does not count as plain, so it becomes the quoted empty word '' instead of
    // vanishing from the command line.
    return plain_word(path) ? std::string(path) : shell_quoted(path);
}

void command_line::literal(std::string_view text) {
    // Clamping to the room first keeps the subtraction below from wrapping round: with 3 left, "
    // -o " adds " -o" and leaves 0.
    text = text.substr(0, room_);
    text_ += text;
    room_ -= text.size();
}

void command_line::quoted(std::string_view raw) {
    raw = raw.substr(0, room_);
    if (raw.empty()) return;
    text_ += shell_quoted(raw);
    // Only the raw characters are charged: a'b costs 3, though its quoted form takes 8.
    room_ -= raw.size();
}

bool command_line::version_option(const char *version, const char *variant, std::size_t cut) {
    const bool has_version = version && *version;
    const bool has_variant = variant && *variant;
    if (!has_version && !has_variant) return false;
    literal(" -o ");
    if (has_version) {
        literal("version=");
        quoted(std::string_view(version).substr(0, cut));
    }
    if (has_version && has_variant) literal(",");
    if (has_variant) {
        literal("variant=");
        quoted(std::string_view(variant).substr(0, cut));
    }
    return true;
}

} // namespace gz
