// LDIF text as found in package files and catalogue indexes: entry splitting, records,
// attribute lookups, and the writer's round trip of every record read.
#include <cstdint>
#include <cstdlib>
#include <string>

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
        if (out) {
            ekva *back = ldif2ekva(out, 0);
            ekva_free(back);
            std::free(out);
        }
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
