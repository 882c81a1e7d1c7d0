// Entries read from a stream, one physical line at a time (lines stay folded).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace {

// Next physical line without its line feed (and a carriage return before it), of any
// length; NUL bytes are dropped so the entry stays one string. False at the end.
bool read_physical_line(FILE *fp, std::string &line) {
    line.clear();
    char *raw = nullptr;
    size_t cap = 0;
    const ssize_t got = getline(&raw, &cap, fp);
    zu::unique_str owner(raw);
    if (got < 0) return false;
    std::string_view piece(raw, static_cast<size_t>(got));
    if (piece.ends_with('\n')) piece.remove_suffix(1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    line.reserve(piece.size());
    for (char c : piece)
        if (c != '\0') line += c;
    return true;
}

} // namespace

extern "C" char *ldif_fget_entry(FILE *fp) {
    if (!fp) return nullptr;
    return zu::c_boundary(nullptr, [&] {
        std::string entry;
        std::string line;
        bool started = false;
        while (read_physical_line(fp, line)) {
            if (line.empty()) break;
            if (!started) {
                if (line.size() <= 3 || !line.starts_with("dn:")) continue;
                started = true;
            }
            entry += line;
            entry += '\n';
        }
        return started ? zu::ldif::dup_bytes(entry) : nullptr;
    });
}
