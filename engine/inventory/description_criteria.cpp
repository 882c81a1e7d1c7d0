// The attribute filter of a search by name and description: the description matched like
// the name.
#include "engine/inventory.h"

extern "C" ekva *zum_description_criteria(const char *pattern) {
    if (!pattern) return nullptr;
    ekva *rec = ekva_new(2, EKVA_DUPS);
    if (rec && ekva_addval(&rec, "ezukDescription", pattern, EKVA_APPEND) <= 0) {
        ekva_free(rec);
        rec = nullptr;
    }
    return rec;
}
