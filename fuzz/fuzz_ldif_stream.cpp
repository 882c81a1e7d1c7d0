// LDIF entries read from a stream (the inventory's record files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/ekva.h"
#include "ldif/ldif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!fp) return 0;
    while (char *entry = ldif_fget_entry(fp)) {
        ekva_free(ldif2ekva(entry, 0));
        std::free(entry);
    }
    std::fclose(fp);
    return 0;
}
