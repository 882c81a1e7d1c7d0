// Reading LDIF text: single lines, entries, and attribute lookups inside an entry.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <strings.h>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace zu::ldif {

// Splits LDIF text into entries and looks up attributes inside one entry, for C callers that pass
// plain buffers. next_entry joins logical lines into one entry, drops whatever precedes its dn
// line and stops at an empty line, so it can return false with pos moved on and text still left.
// The attribute lookups share walk_entry, which hands parsed lines to a visitor, and counts, which
// decides whether a line matches. Functions with output arguments clear them before parsing, and
// standard exceptions end as null or 0 at the C boundary.
bool next_entry(std::string_view text, size_t &pos, std::string &entry) {
    entry.clear();
    bool started = false;
    std::string line;
    while (pos < text.size()) {
        pos = read_logical_line(text, pos, line, false);
        if (line.empty()) break;
        if (!started) {
            // A bare "dn:" is three characters long and does not start an entry.
            if (line.size() <= 3 || !line.starts_with("dn:")) continue;
            started = true;
        }
        entry += line;
        entry += '\n';
    }
    return started;
}

} // namespace zu::ldif

namespace {

using zu::ldif::Attr;
using zu::ldif::ParseStatus;

// Calls visit(attr) for each line of the entry up to its first empty line until it returns
// false; false when the first line does not parse.
template <typename Visit> bool walk_entry(std::string_view text, Visit visit) {
    size_t pos = 0;
    Attr attr;
    if (zu::ldif::parse_line(text, pos, attr) != ParseStatus::ok) return false;
    do {
        if (attr.blank || !visit(attr)) break;
    } while (zu::ldif::parse_line(text, pos, attr) == ParseStatus::ok);
    // A later line that does not parse only ends the walk: what was visited before it stands, and
    // the result is still true.
    return true;
}

// The exact lower-case "dn" never matches, whatever name is asked for; other names compare without
// regard to case.
bool counts(const Attr &attr, const char *name) {
    return attr.name != "dn" && strcasecmp(attr.name.c_str(), name) == 0;
}

} // namespace

extern "C" const char *ldif_parse(const char *pos, long len, char **name, char **value,
                                  size_t *vlen, int *binary) {
    if (name) *name = nullptr;
    if (value) *value = nullptr;
    if (vlen) *vlen = 0;
    if (binary) *binary = 0;
    return zu::c_boundary(nullptr, [&]() -> const char * {
        const std::string_view text = zu::ldif::text_view(pos, len);
        if (text.empty()) return nullptr;
        size_t next = 0;
        Attr attr;
        if (zu::ldif::parse_line(text, next, attr) != ParseStatus::ok) return nullptr;
        zu::unique_str n(zu::ldif::dup_bytes(attr.name));
        zu::unique_str v(zu::ldif::dup_bytes(attr.value));
        if (!n || !v) return nullptr;
        if (name) *name = n.release();
        if (value) *value = v.release();
        if (vlen) *vlen = attr.value.size();
        if (binary) *binary = attr.binary ? 1 : 0;
        return pos + next;
    });
}

extern "C" const char *ldif_get_entry(const char *pos, long len, char **entry, long *entry_len) {
    if (entry) *entry = nullptr;
    if (entry_len) *entry_len = 0;
    return zu::c_boundary(nullptr, [&]() -> const char * {
        const std::string_view text = zu::ldif::text_view(pos, len);
        if (text.empty()) return nullptr;
        size_t next = 0;
        std::string found;
        if (zu::ldif::next_entry(text, next, found) && entry) {
            *entry = zu::ldif::dup_bytes(found);
            if (!*entry) return nullptr;
            if (entry_len) *entry_len = static_cast<long>(found.size());
        }
        return pos + next;
    });
}

extern "C" int ldif_entry_count_attr(const char *entry, long len, const char *name) {
    if (!entry || !name) return 0;
    return zu::c_boundary(0, [&] {
        int count = 0;
        if (!walk_entry(zu::ldif::text_view(entry, len), [&](const Attr &attr) {
                if (counts(attr, name)) ++count;
                return true;
            }))
            std::fputs("ldif_entry_count_attr: failed to parse ldif buffer\n", stderr);
        return count;
    });
}

extern "C" long ldif_entry_get_attr(const char *entry, long len, const char *name, char **value,
                                    int n) {
    if (value) *value = nullptr;
    if (!entry || !name || !value || n < 1) return 0;
    long found_len = 0;
    const bool finished = zu::c_boundary_void([&] {
        int seen = 0;
        if (!walk_entry(zu::ldif::text_view(entry, len), [&](const Attr &attr) {
                if (!counts(attr, name) || ++seen < n) return true;
                *value = zu::ldif::dup_bytes(attr.value);
                if (*value) found_len = static_cast<long>(attr.value.size());
                return false;
            }))
            std::fputs("ldif_entry_get_attr: failed to parse ldif buffer\n", stderr);
    });
    if (!finished) {
        std::free(*value);
        *value = nullptr;
        return 0;
    }
    return found_len;
}
