// Shared pieces of the LDIF reader and writer; not part of the library's interface.
#ifndef ZUM_LDIF_LDIF_INTERNAL_H
#define ZUM_LDIF_LDIF_INTERNAL_H

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/ekva.h"

namespace zu::ldif {

// Reads the logical line at pos into out, joining folded lines, and returns the position
// after it. parse_rules drops every carriage return; otherwise only the one that ends the
// line goes, as when entries are split.
size_t read_logical_line(std::string_view text, size_t pos, std::string &out, bool parse_rules);

struct Attr {
    std::string name;
    std::string value; // bytes when binary
    bool binary = false;
    bool blank = false; // the empty line that ends an entry
};

enum class ParseStatus { ok, end, bad_base64 };

// Parses the logical line at pos into attr and moves pos past it; end when pos is at the
// end of text.
ParseStatus parse_line(std::string_view text, size_t &pos, Attr &attr);

// Content of the local file named by a file reference, or "" when it cannot be read.
std::string read_file_reference(std::string_view url);

// Splits off the entry at pos into entry (its logical lines, each ending in a line feed)
// and moves pos past it; false when an empty line or the end came before a "dn:" line.
bool next_entry(std::string_view text, size_t &pos, std::string &entry);

// New record of the entry's lines (caller: ekva_free), or NULL when the first line does
// not parse (with the message on standard error) or memory is short.
ekva *record_from_entry(std::string_view entry);

// Base64 of the bytes, or false (with the message on standard error) when it cannot be made.
bool encode_base64(std::string_view bytes, std::string &out);

// Appends one attribute line (a lone line feed for no name) to out; false on failure.
bool append_attr_line(std::string &out, const char *name, const char *value, size_t vlen, int mode);

// New malloc'd copy of the bytes with a terminator after them, or NULL.
char *dup_bytes(std::string_view bytes);

// Text measured to its terminator when len <= 0.
inline std::string_view text_view(const char *text, long len) {
    if (!text) return {};
    return len > 0 ? std::string_view(text, static_cast<size_t>(len)) : std::string_view(text);
}

} // namespace zu::ldif

#endif
