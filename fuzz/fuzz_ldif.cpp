// LDIF text as found in package files and catalogue indexes: entry splitting, records,
// attribute lookups, and the writer's round trip of every record read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/display_text.h"
#include "foundation/ekva.h"
#include "ldif/ldif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Callers hand NUL-terminated text; the length argument may still stop before the NUL.
    std::string text(reinterpret_cast<const char *>(data), size);
    const long len = static_cast<long>(text.size());

    ekva **list = nullptr;
    ldif2ekva_list(&list, text.c_str(), nullptr);
    for (ekva **r = list; r && *r; ++r) {
        char *out = ekva2ldif(*r);
        if (out && *out) {
            // What was written reads back to a record that is written the same again, and
            // nothing is written plain that a terminal would obey.
            ekva *back = ldif2ekva(out, 0);
            char *again = back ? ekva2ldif(back) : nullptr;
            if (!again || std::strcmp(out, again) != 0) std::abort();
            for (ekva_entry **e = back + 1; *e; ++e)
                if ((*e)->key && !std::strstr((*e)->key, ";binary") &&
                    !zu::is_printable_utf8((*e)->value ? (*e)->value : ""))
                    std::abort();
            std::free(again);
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
    char *value = nullptr;
    ldif_entry_get_attr(text.c_str(), len, "ezukName", &value, 1);
    std::free(value);
    return 0;
}
