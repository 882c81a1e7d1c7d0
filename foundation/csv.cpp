// One-line CSV: encoding fields, joining them, and reading a line back into fields.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/strlist.h"
#include "foundation/strlist_util.h"

namespace {

void append_field(std::string &out, std::string_view field, char sep, bool quote_all) {
    const bool quoted = quote_all || field.find(sep) != std::string_view::npos;
    if (quoted) out += '"';
    for (const char c : field) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    if (quoted) out += '"';
}

// The line without its line end: a trailing LF, then a CR before it (or a lone trailing CR).
std::string_view strip_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::vector<std::string> split_fields(std::string_view line, char sep) {
    std::vector<std::string> fields;
    std::string field;
    const size_t n = line.size();
    size_t i = 0;
    bool quoted = false;
    bool at_field_start = true;
    bool done = false;
    // "\n" is a line feed unless the backslash leads the line or follows another backslash.
    auto escaped_newline = [&](size_t at) {
        return line[at] == '\\' && at + 1 < n && line[at + 1] == 'n' && at > 0 &&
               line[at - 1] != '\\';
    };
    while (i < n) {
        if (at_field_start) {
            at_field_start = false;
            quoted = line[i] == '"';
            if (quoted) {
                ++i;
                continue;
            }
        }
        const char c = line[i];
        if (quoted && c == '"') {
            if (i + 1 < n && line[i + 1] == '"') {
                field += '"';
                i += 2;
            } else if (i + 1 < n && line[i + 1] == sep) {
                fields.push_back(std::move(field));
                field.clear();
                at_field_start = true;
                i += 2;
            } else if (i + 1 == n) {
                fields.push_back(std::move(field));
                field.clear();
                done = true;
                i += 1;
            } else {
                field += c;
                ++i;
            }
        } else if (!quoted && c == sep) {
            fields.push_back(std::move(field));
            field.clear();
            at_field_start = true;
            ++i;
        } else if (escaped_newline(i)) {
            field += '\n';
            i += 2;
        } else {
            field += c;
            ++i;
        }
    }
    // The field still open at the end of the line counts, even empty.
    if (!done) fields.push_back(std::move(field));
    return fields;
}

} // namespace

extern "C" {

char *csv_quote(const char *s, char sep, int quote_all) {
    if (!s) return nullptr;
    return zu::c_boundary(nullptr, [&] {
        std::string out;
        append_field(out, s, sep, quote_all != 0);
        return zu::dup_view(out);
    });
}

char *arr2csv(char *const *arr, char sep, int quote_all) {
    if (!arr) return nullptr;
    return zu::c_boundary(nullptr, [&] {
        std::string out;
        out.reserve(1024);
        for (size_t i = 0; arr[i]; ++i) {
            if (i > 0) out += sep;
            append_field(out, arr[i], sep, quote_all != 0);
        }
        return zu::dup_view(out);
    });
}

char **fgetcsv(FILE *fp, char sep, int skip_bom) {
    if (!fp) return nullptr;
    char *buf = nullptr;
    size_t cap = 0;
    const ssize_t got = getline(&buf, &cap, fp);
    zu::unique_str owner(buf);
    if (got <= 0) return nullptr;
    // getline reports the real length, so NUL bytes inside the line do not cut it short.
    std::string_view line = strip_line_end(std::string_view(buf, static_cast<size_t>(got)));
    if (line.empty()) return nullptr;
    if (skip_bom && line.size() > 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    return zu::c_boundary(nullptr, [&] {
        const std::vector<std::string> fields = split_fields(line, sep);
        std::vector<std::string_view> views(fields.begin(), fields.end());
        return zu::make_arr(views);
    });
}

char **csv2arr(const char *s, char sep) {
    return str2arr(s, sep);
}

} // extern "C"
