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

// The records of list that find_records would give for every name (name, variant and
// version NULL, five 5), moved into a new array in *result as it would sort them, the others
// left in list; the count. Out of memory is logged and gives 0, list as it was.
int take_records(log_handle *log, const char *module, record_list &list, zuk_info ***result);

} // namespace zucbase

#endif
