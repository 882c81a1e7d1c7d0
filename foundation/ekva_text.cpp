// Text forms of a record: printing, the key=value string form and one CSV line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/confline.h"
#include "foundation/ekva.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/strlist.h"

using namespace zu::ekva_detail;

namespace {

// Binary attributes have no CSV form.
bool is_binary(const char *key) {
    return std::strstr(key, ";binary") != nullptr;
}

// Appends one CSV field made by csv_quote; false when memory is short.
bool append_quoted(std::string &line, const char *text, char sep, int quote_all) {
    zu::unique_str q(csv_quote(text, sep, quote_all));
    if (!q) return false;
    line += q.get();
    return true;
}

} // namespace

int ekva_print(ekva *rec) {
    if (!rec) return 0;
    int n = 0;
    for (std::size_t i = first_pos(rec); rec[i]; ++i, ++n)
        std::printf("%s: <%s>\n", rec[i]->key, rec[i]->value ? rec[i]->value : "NULL");
    return n;
}

int ekva_fprint(ekva *rec, FILE *fp, int width) {
    if (!rec || !fp) return 0;
    int n = 0;
    for (std::size_t i = first_pos(rec); rec[i]; ++i, ++n)
        std::fprintf(fp, "%-*s: <%s>\n", width, rec[i]->key,
                     rec[i]->value ? rec[i]->value : "NULL");
    return n;
}

char *ekva2str(ekva *rec, char sep) {
    if (!rec) return nullptr;
    return zu::c_boundary(nullptr, [&] {
        std::string out;
        for (std::size_t i = first_pos(rec); rec[i]; ++i) {
            if (i > first_pos(rec)) out += sep;
            out += rec[i]->key;
            out += '=';
            if (rec[i]->value) out += rec[i]->value;
        }
        return strdup(out.c_str());
    });
}

ekva *str2ekva(const char *s, char sep) {
    if (!s || !*s) return nullptr;
    const std::size_t len = std::strlen(s);
    ekva *rec = ekva_new(len > INT_MAX ? INT_MAX : static_cast<int>(len), EKVA_DUPS);
    if (!rec) return nullptr;
    // What was parsed so far stays; the record is still whole.
    zu::c_boundary_void([&] {
        adder add(rec);
        std::string key, value;
        std::string_view rest(s, len);
        while (!rest.empty()) {
            std::size_t cut = rest.find(sep);
            std::string_view piece = rest.substr(0, cut);
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (piece.empty()) continue;
            zu::confline::split_line(piece, key, value);
            if (key.empty()) continue;
            if (add.add(key.c_str(), value.c_str(), EKVA_DUPS_ALT) <= 0)
                std::fprintf(stderr, "failed to add value <%s> for key <%s>", value.c_str(),
                             key.c_str());
        }
    });
    return rec;
}

char *ekva2csv(ekva *rec, char sep, int quote_all, int keys) {
    if (!rec) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> char * {
        // Per key (folded), in record order: the values, for the joined field of a key that
        // occurs more than once. An absent value takes its place as "", as ekva_getvals does.
        static char empty[] = "";
        struct key_info {
            std::vector<char *> values;
            std::string field;
            bool made = false;
        };
        std::unordered_map<std::string, key_info> info;
        if (!keys)
            for (std::size_t i = 0; rec[i]; ++i)
                info[fold_key(rec[i]->key)].values.push_back(rec[i]->value ? rec[i]->value : empty);

        std::string line;
        bool first = true;
        for (std::size_t i = first_pos(rec); rec[i]; ++i) {
            const ekva_entry *e = rec[i];
            if (is_binary(e->key)) continue;
            if (!first) line += sep;
            first = false;
            if (keys) {
                if (!append_quoted(line, e->key, sep, quote_all)) return nullptr;
                continue;
            }
            if (!e->value) continue; // an absent value is an empty, unquoted field
            key_info &ki = info[fold_key(e->key)];
            if (ki.values.size() > 1) {
                if (!ki.made) {
                    ki.values.push_back(nullptr);
                    zu::unique_str joined(arr2str(ki.values.data(), '|'));
                    zu::unique_str q(joined ? csv_quote(joined.get(), sep, quote_all) : nullptr);
                    if (!q) return nullptr;
                    ki.field = q.get();
                    ki.made = true;
                }
                line += ki.field;
                // A run of adjacent entries with the very same key gives one field.
                while (rec[i + 1] && std::strcmp(rec[i + 1]->key, e->key) == 0) ++i;
            } else if (!append_quoted(line, e->value, sep, quote_all)) {
                return nullptr;
            }
        }
        return strdup(line.c_str());
    });
}
