// The header line of an index: written by zuk-build, read back strictly by the backends.
#include "backends/common/index_header.h"

#include <charconv>
#include <ctime>
#include <optional>

namespace zucbase {

namespace {

// Also decides whether an index has a header at all: text that does not start with exactly these
// bytes is read as header_state::none, and text that does must then parse in full.
constexpr std::string_view kTag = "# zum-index";

// Takes text only when all of it is a number that fits T: 12x fails because from_chars stops
// before the x, and an overflow returns an error. The sign test matters for the signed expires,
// where from_chars would accept a minus.
template <typename T> bool number(std::string_view text, T &out) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
    return err == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string header_line(const index_header &h) {
    std::string out(kTag);
    // Version and expires are written as a pair or not at all, as read_header demands. Without
    // them, 2 entries in 300 bytes give "# zum-index entries=2 bytes=300".
    if (h.fresh)
        out += " version=" + std::to_string(h.version) + " expires=" + std::to_string(h.expires);
    out += " entries=" + std::to_string(h.entries) + " bytes=" + std::to_string(h.bytes) + "\n";
    return out;
}

header_state read_header(std::string_view text, index_header &out) {
    // Cleared first, so that none and malformed leave fresh false, which not_fresh counts as
    // version 0.
    out = {};
    if (!text.starts_with(kTag)) return header_state::none;
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos) return header_state::malformed;
    std::string_view line = text.substr(kTag.size(), eol - kTag.size());
    std::optional<std::uint64_t> version;
    std::optional<std::int64_t> expires;
    std::optional<std::size_t> entries, bytes;
    while (!line.empty()) {
        // Exactly one space goes before each field: a second one, or one at the end of the line,
        // yields an empty field, which has no '=' and makes the header malformed.
        if (line.front() != ' ') return header_state::malformed;
        line.remove_prefix(1);
        const std::size_t end = std::min(line.find(' '), line.size());
        const std::string_view field = line.substr(0, end);
        line.remove_prefix(end);
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) return header_state::malformed;
        const std::string_view name = field.substr(0, eq), value = field.substr(eq + 1);
        bool ok = false;
        const auto take = [&](auto &slot) {
            if (slot) return false; // each field once
            typename std::remove_reference_t<decltype(slot)>::value_type v{};
            if (!number(value, v)) return false;
            slot = v;
            return true;
        };
        if (name == "version")
            ok = take(version);
        else if (name == "expires")
            ok = take(expires);
        else if (name == "entries")
            ok = take(entries);
        else if (name == "bytes")
            ok = take(bytes);
        // An unknown name ends here too, since ok then stays false.
        if (!ok) return header_state::malformed;
    }
    if (!entries || !bytes || version.has_value() != expires.has_value())
        return header_state::malformed;
    out.fresh = version.has_value();
    out.version = version.value_or(0);
    out.expires = expires.value_or(0);
    out.entries = *entries;
    out.bytes = *bytes;
    return header_state::read;
}

std::string incomplete(std::string_view text, header_state state, const index_header &h,
                       std::size_t entries, bool ends_complete) {
    if (state == header_state::malformed) return "its header line is malformed";
    if (state == header_state::read) {
        // Counts from after the line feed: a text of just "# zum-index entries=0 bytes=0" and its
        // line feed is 30 bytes with the line feed at 29, so after is 0.
        const std::size_t after = text.size() - (text.find('\n') + 1);
        if (after != h.bytes)
            return "it holds " + std::to_string(after) + " bytes after its header, which says " +
                   std::to_string(h.bytes);
        if (entries != h.entries || !ends_complete)
            return "it holds " + std::to_string(entries) + " entries, its header says " +
                   std::to_string(h.entries);
        return "";
    }
    // Written before indexes had a header: only a cut inside an entry or to nothing shows.
    if (!ends_complete) return "it ends inside an entry";
    if (entries == 0) return "it is empty and has no header saying it has no entries";
    return "";
}

std::string utc_text(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char buf[64];
    // A time that cannot be rendered comes back as the plain number of seconds.
    if (!gmtime_r(&tt, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm))
        return std::to_string(t);
    return buf;
}

std::string expired(const std::string &what, std::int64_t expires, std::int64_t now) {
    // The second named by expires is still valid: with expires 100, now 100 passes and 101 is
    // refused.
    if (expires == 0 || now <= expires) return "";
    return "index of " + what + " expired on " + utc_text(expires) + ": refused";
}

std::string not_fresh(const std::string &what, const index_header &h, std::uint64_t held,
                      std::int64_t now) {
    const std::uint64_t version = h.fresh ? h.version : 0;
    // An equal version passes: with 7 held, another 7 is accepted, while 6 or an index without a
    // version is refused.
    if (version < held)
        return "index of " + what + " is older than the one held (" + std::to_string(version) +
               " < " + std::to_string(held) + "): refused";
    return h.fresh ? expired(what, h.expires, now) : "";
}

} // namespace zucbase
