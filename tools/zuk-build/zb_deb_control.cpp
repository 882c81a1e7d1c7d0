/*
 * Turns the text of a control file into a list of fields, line by line; a fault in a line ends the
 * parsing with that line's number in the error. The fields read so far are the parser's state: a
 * continuation line extends the last one, and control::get both finds repeated names during
 * parsing and serves callers afterwards.
 */
#include "tools/zuk-build/zb_deb_control.h"

#include <strings.h>

namespace zb::deb {

namespace {

// The sizes are compared first because the views are not NUL-terminated and strncasecmp is given
// only one length.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Field names are printable ASCII without blanks and colons, and do not begin with '#' or
// '-' (which would make the line a comment or a signature armour).
bool good_name(std::string_view name) {
    if (name.empty() || name.front() == '#' || name.front() == '-') return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    return true;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string line_text(std::size_t no, const char *what) {
    return "line " + std::to_string(no) + ": " + what;
}

} // namespace

// The view points into the field's value, so it must not outlive the control or a change of its
// fields.
std::optional<std::string_view> control::get(std::string_view name) const {
    for (const field &f : fields)
        if (same_name(f.name, name)) return std::string_view(f.value);
    return std::nullopt;
}

parse_result parse_control(std::string_view text) {
    parse_result r;
    if (text.size() > kMaxControl) {
        r.error = "larger than " + std::to_string(kMaxControl) + " bytes";
        return r;
    }
    if (text.find('\0') != std::string_view::npos) {
        r.error = "holds a NUL byte";
        return r;
    }
    control c;
    bool ended = false; // an empty line after the paragraph's fields
    std::size_t no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Comes before the other tests, so a comment may stand between a field and its
        // continuation lines, or after the paragraph.
        if (!line.empty() && line.front() == '#') continue;
        if (trim_end(line).empty()) {
            // Empty lines before the first field do not count; after it, the next line that is
            // neither empty nor a comment is refused as a second paragraph.
            ended = ended || !c.fields.empty();
            continue;
        }
        if (ended) {
            r.error = line_text(no, "a second paragraph; a package has one");
            return r;
        }
        if (blank(line.front())) {
            if (c.fields.empty()) {
                r.error = line_text(no, "a continuation line before any field");
                return r;
            }
            c.fields.back().value += '\n';
            c.fields.back().value += trim_end(line);
            continue;
        }
        // The first colon ends the name, so "Version: 1:2.3-1" gives the name Version and the
        // value 1:2.3-1.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            r.error = line_text(no, "neither a field nor a continuation line");
            return r;
        }
        const std::string_view name = line.substr(0, colon);
        if (!good_name(name)) {
            r.error = line_text(no, "not a valid field name");
            return r;
        }
        if (c.get(name)) {
            r.error = line_text(no, "the field is given twice");
            return r;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && blank(value.front())) value.remove_prefix(1);
        c.fields.push_back({std::string(name), std::string(trim_end(value))});
    }
    if (c.fields.empty()) {
        r.error = "holds no fields";
        return r;
    }
    r.ok = std::move(c);
    return r;
}

} // namespace zb::deb
