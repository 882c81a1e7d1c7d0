// LDIF entries to ekva records and back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "ldif/ldif_internal.h"

namespace {

// Converts LDIF entries into ekva records and writes records back as LDIF. record_from_entry
// parses one entry line by line into a new record; ldif2ekva wraps it for a single entry, while
// ldif2ekva_list cuts a text with next_entry and appends the resulting records to the caller's
// null-terminated array. Binary values live in a record as base64 under a key ending in ";binary",
// which append_attr_line recognises when ekva2ldif writes them out again.
constexpr int record_capacity = 50;

size_t list_length(ekva **list) {
    size_t n = 0;
    if (list)
        while (list[n]) ++n;
    return n;
}

} // namespace

namespace zu::ldif {

ekva *record_from_entry(std::string_view entry) {
    ekva *raw = ekva_new(record_capacity, EKVA_DUPS);
    if (!raw) return nullptr;
    // The owner holds the record as the adder moves it.
    struct owner {
        // A reference to raw, not a copy: if the adder changes raw, the record freed is the
        // current one.
        ekva *&rec;
        ~owner() { ekva_free(rec); }
    } guard{raw};

    size_t pos = 0;
    Attr attr;
    ParseStatus status = parse_line(entry, pos, attr);
    if (status != ParseStatus::ok) {
        std::fputs("ldif2ekva: failed to parse ldif buffer\n", stderr);
        return nullptr;
    }
    // The indexed adder keeps an entry of many lines linear.
    ekva_detail::adder add(raw);
    std::string encoded;
    for (; status == ParseStatus::ok; status = parse_line(entry, pos, attr)) {
        // A line without a name is skipped and does not end the record; only a status other than
        // ok does.
        if (attr.name.empty()) continue;
        if (attr.binary) {
            if (!encode_base64(attr.value, encoded)) return nullptr;
            // For example, the bytes "Man" under jpegPhoto are stored as jpegPhoto;binary with the
            // value TWFu, and ekva2ldif writes that as "jpegPhoto:: TWFu".
            const std::string key = attr.name + ";binary";
            if (add.add(key.c_str(), encoded.c_str(), EKVA_APPEND) <= 0) return nullptr;
        } else if (add.add(attr.name.c_str(), attr.value.c_str(), EKVA_APPEND) <= 0) {
            return nullptr;
        }
    }
    // Clearing raw keeps the guard from freeing the record that is being returned.
    return std::exchange(raw, nullptr);
}

} // namespace zu::ldif

extern "C" ekva *ldif2ekva(const char *entry, long len) {
    if (!entry) return nullptr;
    return zu::c_boundary(
        nullptr, [&] { return zu::ldif::record_from_entry(zu::ldif::text_view(entry, len)); });
}

extern "C" int ldif2ekva_list(ekva ***list, const char *text, const char *objclass) {
    if (!list || !text) return 0;
    return zu::c_boundary(0, [&] {
        const std::string_view view(text);
        std::vector<zu::unique_ekva> found;
        std::string entry;
        for (size_t pos = 0; pos < view.size();) {
            if (!zu::ldif::next_entry(view, pos, entry)) continue;
            zu::unique_ekva rec(zu::ldif::record_from_entry(entry));
            if (!rec) continue;
            if (objclass) {
                const char *cls = ekva_getval(rec.get(), "objectClass");
                if (cls && std::strcmp(cls, objclass) != 0) continue;
            }
            found.push_back(std::move(rec));
        }
        if (found.empty()) return 0;

        // One growth for the whole text keeps long catalogues linear.
        const size_t have = list_length(*list);
        auto grown =
            static_cast<ekva **>(std::realloc(*list, (have + found.size() + 1) * sizeof(ekva *)));
        if (!grown) return 0;
        for (size_t i = 0; i < found.size(); ++i) grown[have + i] = found[i].release();
        grown[have + found.size()] = nullptr;
        *list = grown;
        return static_cast<int>(found.size());
    });
}

extern "C" char *ekva2ldif(ekva *rec) {
    if (!rec) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> char * {
        std::string out;
        const char *dn = ekva_getval(rec, "dn");
        if (dn && !zu::ldif::append_attr_line(out, "dn", dn, 0, LDIF_UTF8)) return nullptr;
        // Records from ekva_new start with their header; an array built without one is
        // written from its first element.
        ekva_entry **e = rec;
        if (*e && (*e)->key &&
            std::strncmp((*e)->key, EKVA_HEADER_PREFIX, std::strlen(EKVA_HEADER_PREFIX)) == 0)
            ++e;
        for (; *e; ++e) {
            const char *key = (*e)->key;
            // An empty key would write the empty line that ends the entry.
            if (!key || !*key || (dn && std::strcmp(key, "dn") == 0)) continue;
            if (!zu::ldif::append_attr_line(out, key, (*e)->value, 0, LDIF_UTF8)) return nullptr;
        }
        return zu::ldif::dup_bytes(out);
    });
}
