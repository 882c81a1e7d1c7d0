// Pieces shared by the planners: owners of plans and dependency records, the growable
// dependency array, and copies of unique names.
#ifndef ZUM_ENGINE_PLAN_INTERNAL_H
#define ZUM_ENGINE_PLAN_INTERNAL_H

#include <cstddef>
#include <string>
#include <vector>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "foundation/handles.h"

namespace zu::plan {

using unique_zud = c_ptr<zud, zud_free>;
using unique_zut = c_ptr<zut, zut_free>;

// A new unresolved record (level 99), or NULL when memory is short.
zud *new_zud();

// Releases every record of a NULL-terminated dependency array and the array.
void free_deps(zud **deps);

// Number of records before the terminator; 0 for NULL.
std::size_t count_deps(zud *const *deps);

// Grows *deps (by doubling) so that it holds slots records and the terminator; cap is the
// number of records it has room for, kept by the caller. false when memory is short.
bool reserve_deps(zud ***deps, std::size_t &cap, std::size_t slots);

// zuds_sort on the array; false when memory ran short, and the order is then not to be used.
bool sort_deps(zud **deps);

// Reorders a plan's dependencies (the transactions read them from the last entry) so that,
// read that way, each comes after the plan's packages that it needs; an order that already
// does so is kept as it is, and packages that need each other keep their given order.
void settle_order(std::vector<unique_zud> &deps);

// A new plan (caller: zut_free) for package, which it takes over even on failure: copies of
// request, the letters, mark 'N', the package's sizes as totals and an empty
// configuration-script record with room for ndeps + 1 entries. NULL when memory is short.
zut *new_item(const char *request, char source, char action, zuk_info *package, int ndeps);

// The unique name as a string of its own: zuk_puname's buffer is shared.
inline std::string uname(const zuk_info *zui) {
    return zui ? std::string(zuk_puname(zui)) : std::string("(null)");
}

// While the outermost of these lives, zum_chk_delete_reqs answers from the first reading of
// the inventory it makes: a removal plan asks it once per dependency it considers.
class inventory_scope {
  public:
    inventory_scope();
    ~inventory_scope();
    inventory_scope(const inventory_scope &) = delete;
    inventory_scope &operator=(const inventory_scope &) = delete;
};

// While one lives, a dependency that is not installed is taken from these package records
// (package files named in the same request, NULL-terminated, borrowed) when one has its
// name, before local directories and the catalogue are asked.
class offered_files_scope {
  public:
    explicit offered_files_scope(zuk_info *const *files);
    ~offered_files_scope();
    offered_files_scope(const offered_files_scope &) = delete;
    offered_files_scope &operator=(const offered_files_scope &) = delete;
};

// An architecture's name for messages.
const char *arch_name(int id);

} // namespace zu::plan

#endif
