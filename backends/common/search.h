// The search a backend answers zuc_findpkg with, over the records it holds.
#ifndef ZUC_COMMON_SEARCH_H
#define ZUC_COMMON_SEARCH_H

#include "backends/common/catalogue_text.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace zucbase {

// The records of list matching as zum_zui_match matches catalogue records, copied into a
// new NULL-terminated array in *result (NULL when none), sorted by name and within a name in
// list order; the count. Out of memory is logged ("module: ...") and gives 0.
int find_records(log_handle *log, const char *module, const record_list &list, const char *name,
                 const char *variant, const char *version, int five, ekva *attrs,
                 zuk_info ***result);

} // namespace zucbase

#endif
