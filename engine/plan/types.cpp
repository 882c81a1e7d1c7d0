// Dependency records and transaction items: making and releasing them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/plan.h"
#include "engine/plan/internal.h"

namespace zu::plan {

// The record starts zeroed, so name, candidate and package are null and zud_free can release one
// that was never filled in.
zud *new_zud() {
    auto *dep = static_cast<zud *>(std::calloc(1, sizeof(zud)));
    if (dep) {
        dep->status = ZUD_UNRESOLVED;
        dep->level = 99;
    }
    return dep;
}

void free_deps(zud **deps) {
    if (!deps) return;
    for (zud **p = deps; *p; ++p) zud_free(*p);
    std::free(deps);
}

// Counts up to the NULL terminator, which is not included; a null array counts as 0.
std::size_t count_deps(zud *const *deps) {
    std::size_t n = 0;
    while (deps && deps[n]) ++n;
    return n;
}

// cap counts records and leaves out the extra slot for the terminator: with cap 4, asking for 5
// slots gives cap 8 and room for 9 pointers. New slots are not initialised, so the caller must
// write the terminator. On failure the old array and cap stay valid.
bool reserve_deps(zud ***deps, std::size_t &cap, std::size_t slots) {
    if (*deps && slots <= cap) return true;
    // Doubling, so that a walk appending record by record copies the array rarely.
    const std::size_t want = std::max(slots, cap * 2);
    void *grown = std::realloc(*deps, (want + 1) * sizeof(zud *));
    if (!grown) return false;
    *deps = static_cast<zud **>(grown);
    cap = want;
    return true;
}

zut *new_item(const char *request, char source, char action, zuk_info *package, int ndeps) {
    // The package is owned from the first line, so the caller has given it up even when NULL is
    // returned.
    unique_zui owned(package);
    auto *item = static_cast<zut *>(std::calloc(1, sizeof(zut)));
    if (!item) return nullptr;
    unique_zut guard(item);
    item->request = strdup(request ? request : "");
    item->cfg_scripts = ekva_init(ndeps + 1);
    if (!item->request || !item->cfg_scripts) return nullptr;
    item->source = source;
    item->action = action;
    item->mark = 'N';
    if (owned) {
        item->tot_file_size = owned->file_size;
        item->tot_data_size = owned->data_size;
    }
    // The package moves into the item only after the last step that can fail, so it has one owner
    // throughout.
    item->package = owned.release();
    return guard.release();
}

const char *arch_name(int id) {
    const char *name = zum_arch_getname(id);
    return name ? name : "unknown";
}

} // namespace zu::plan

extern "C" {

void zud_free(zud *dep) {
    if (!dep) return;
    std::free(dep->name);
    std::free(dep->candidate);
    zuk_info_free(dep->package);
    std::free(dep);
}

void zut_free(zut *item) {
    if (!item) return;
    std::free(item->request);
    zu::plan::free_deps(item->deps);
    zuk_info_free(item->package);
    ekva_free(item->cfg_scripts);
    std::free(item);
}

} // extern "C"
