// Searching the catalogue: from the catalogue cache when there is one, else through the
// backend module.
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

// A pattern without wildcard or escape characters matches (fnmatch or equality) exactly
// the name it equals, so the cache walk may test such names with strcmp alone.
bool is_literal(const char *pattern) {
    return std::strpbrk(pattern, "*?[\\") == nullptr;
}

int search_cache(zuk_info **cache, const char *name, const char *variant, const char *version,
                 int five, ekva *attrs, zuk_info ***result) {
    const char *shown = name ? name : "(null)";
    if (variant)
        zlog(LOG_LVL_DEBUG, "zum_findpkg: Searching the catalogue cache for %s, variant %s", shown,
             variant);
    else
        zlog(LOG_LVL_DEBUG, "zum_findpkg: Searching the catalogue cache for %s", shown);

    zu::find::record_list found;
    auto take = [&](const zuk_info *zui) {
        if (!zum_zui_match(zui, ZUK_KIND_CATALOGUE, name, variant, version, five, attrs)) return;
        zuk_info *copy = zuk_info_copy(zui);
        if (!copy) throw std::bad_alloc();
        found.push(copy);
    };
    // Only the attribute filter can let a record of another name pass: an exact name needs
    // only the records of that name.
    std::span<const std::uint32_t> positions;
    const bool literal = name && !attrs && is_literal(name);
    if (literal && zu::find::indexed_positions(cache, name, positions)) {
        for (std::uint32_t at : positions) take(cache[at]);
    } else {
        for (zuk_info **p = cache; *p; ++p)
            if (!literal || ((*p)->name && std::strcmp((*p)->name, name) == 0)) take(*p);
    }
    const int count = static_cast<int>(found.size());
    zuk_info **list = found.release(true);
    // Stable: records of one name stay in catalogue order, which decides equal versions.
    if (count > 1) zum_zui_list_sort(&list);
    zlog(LOG_LVL_DEBUG, "zum_findpkg: %d packages found", count);
    if (result)
        *result = list;
    else
        zum_zui_list_free(list);
    return count;
}

} // namespace

extern "C" int zum_findpkg(void *conn, const char *name, const char *variant, const char *version,
                           int five, ekva *attrs, zuk_info ***result) {
    if (!conn) {
        zlog(LOG_LVL_ERROR, "zuc-http: Not connected");
        if (result) *result = nullptr;
        return 0;
    }
    if (zuk_info **cache = zuc_cache) {
        return zu::c_boundary(
            0, [&] { return search_cache(cache, name, variant, version, five, attrs, result); },
            [&] {
                if (result) *result = nullptr;
            });
    }
    if (!zum_zuc_findpkg) {
        zlog(LOG_LVL_ERROR, "zum_findpkg: No catalogue backend loaded");
        if (result) *result = nullptr;
        return 0;
    }
    return zum_zuc_findpkg(conn, name, variant, version, five, attrs, result);
}
