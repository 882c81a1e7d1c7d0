// LDIF text as found in package files and catalogue indexes: entry splitting, records,
// attribute lookups, the line parser over every entry, file references, and the writer's
// round trip of every record and every value read.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/display_text.h"
#include "foundation/ekva.h"
#include "ldif/base64.h"
#include "ldif/ldif.h"

namespace {

using attrs = std::vector<std::pair<std::string, std::string>>;

std::string decoded(const char *text) {
    std::string out(LUTIL_BASE64_DECODE_LEN(std::strlen(text)), '\0');
    const int n = lutil_b64_pton(text, reinterpret_cast<unsigned char *>(out.data()), out.size());
    if (n < 0) std::abort(); // the reader keeps binary values as Base64 of their bytes
    out.resize(static_cast<size_t>(n));
    return out;
}

// A record as the writer writes it: dn first, binary values under the name written (the
// name up to its first option) with their bytes.
attrs as_written(ekva *rec) {
    attrs out;
    if (const char *dn = ekva_getval(rec, "dn")) out.emplace_back("dn", dn);
    for (ekva_entry **e = rec + 1; *e; ++e) {
        const std::string key = (*e)->key ? (*e)->key : "";
        const char *value = (*e)->value ? (*e)->value : "";
        if (key.empty() || key == "dn") continue;
        if (key.find(";binary") != std::string::npos)
            out.emplace_back(key.substr(0, key.find(';')), decoded(value));
        else
            out.emplace_back(key, value);
    }
    return out;
}

// A record read back: what came in Base64 is under the name read with ";binary" after it.
attrs as_read(ekva *rec) {
    attrs out;
    const std::string suffix = ";binary";
    for (ekva_entry **e = rec + 1; *e; ++e) {
        std::string key = (*e)->key ? (*e)->key : "";
        const char *value = (*e)->value ? (*e)->value : "";
        const bool binary = key.size() > suffix.size() &&
                            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!binary) {
            // Plain text is only what a terminal may show as it is.
            if (!zu::is_printable_utf8(value)) std::abort();
            out.emplace_back(key, value);
            continue;
        }
        key.resize(key.size() - suffix.size());
        out.emplace_back(key, decoded(value));
    }
    return out;
}

// An empty binary value is written "name:: ", which the reader takes for bad Base64 and
// where it stops reading the entry; such a record does not read back whole.
bool has_empty_binary(ekva *rec) {
    for (ekva_entry **e = rec + 1; *e; ++e)
        if ((*e)->key && std::strstr((*e)->key, ";binary") && (!(*e)->value || !*(*e)->value))
            return true;
    return false;
}

// Whether every name is an attribute description (a letter or digit first, then letters,
// digits, '-' and ';') or a comment's "#": the writer takes names as given, and the round
// trip is about values.
bool has_ldif_names(ekva *rec) {
    for (ekva_entry **e = rec + 1; *e; ++e) {
        const std::string key = (*e)->key ? (*e)->key : "";
        if (key.empty() || key == "#") continue;
        if (!std::isalnum(static_cast<unsigned char>(key[0]))) return false;
        for (unsigned char c : key)
            if (!std::isalnum(c) && c != '-' && c != ';') return false;
    }
    return true;
}

// Every logical line of every entry parsed; each value written again in every mode, and in
// binary mode (all but empty values) read back to the same bytes.
void parse_lines(const std::string &text) {
    const char *pos = text.c_str();
    long left = static_cast<long>(text.size());
    while (left > 0 && pos) {
        char *entry = nullptr;
        long entry_len = 0;
        const char *next = ldif_get_entry(pos, left, &entry, &entry_len);
        if (entry) {
            const char *line = entry;
            const char *end = entry + entry_len;
            while (line && line < end) {
                char *name = nullptr, *value = nullptr;
                size_t vlen = 0;
                int binary = 0;
                line = ldif_parse(line, end - line, &name, &value, &vlen, &binary);
                if (!line) break;
                for (int mode : {LDIF_PLAIN, LDIF_BINARY, LDIF_UTF8}) {
                    size_t len = 0;
                    char *out = ldif_write(nullptr, &len, "attr", value, binary ? vlen : 0, mode);
                    if (out && mode == LDIF_BINARY && vlen > 0 && binary) {
                        char *n2 = nullptr, *v2 = nullptr;
                        size_t l2 = 0;
                        int b2 = 0;
                        if (!ldif_parse(out, static_cast<long>(len), &n2, &v2, &l2, &b2) ||
                            l2 != vlen || std::memcmp(v2, value, vlen) != 0)
                            std::abort();
                        std::free(n2);
                        std::free(v2);
                    }
                    std::free(out);
                }
                std::free(name);
                std::free(value);
            }
            std::free(entry);
        }
        if (!next || next <= pos) break;
        left -= next - pos;
        pos = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Callers hand NUL-terminated text; the length argument may still stop before the NUL.
    std::string text(reinterpret_cast<const char *>(data), size);
    const long len = static_cast<long>(text.size());

    ekva **list = nullptr;
    ldif2ekva_list(&list, text.c_str(), nullptr);
    for (ekva **r = list; r && *r; ++r) {
        char *out = ekva2ldif(*r);
        if (out && *out && has_ldif_names(*r) && !has_empty_binary(*r)) {
            ekva *back = ldif2ekva(out, 0);
            if (!back || as_read(back) != as_written(*r)) std::abort();
            ekva_free(back);
        }
        std::free(out);
    }
    ekva_list_free(list);

    ekva **filtered = nullptr;
    ldif2ekva_list(&filtered, text.c_str(), "ezukPackage");
    ekva_list_free(filtered);

    ekva_free(ldif2ekva(text.c_str(), len));
    ldif_entry_count_attr(text.c_str(), len, "ezukDependency");
    ldif_refers_to_files(text.c_str(), len);
    parse_lines(text);
    char *value = nullptr;
    ldif_entry_get_attr(text.c_str(), len, "ezukName", &value, 1);
    std::free(value);
    return 0;
}
