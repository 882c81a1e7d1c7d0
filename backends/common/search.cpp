// The catalogue search of a backend over the records it holds.
#include "backends/common/search.h"

#include <cstdlib>
#include <new>

#include "backends/common/note.h"
#include "foundation/c_boundary.h"

namespace zucbase {

int find_records(log_handle *log, const char *module, const record_list &list, const char *name,
                 const char *variant, const char *version, int five, ekva *attrs,
                 zuk_info ***result) {
    *result = nullptr;
    return zu::c_boundary(
        0,
        [&] {
            record_list found;
            for (const zu::unique_zui &rec : list) {
                if (!zum_zui_match(rec.get(), ZUK_KIND_CATALOGUE, name, variant, version, five,
                                   attrs))
                    continue;
                zu::unique_zui copy(zuk_info_copy(rec.get()));
                if (!copy) throw std::bad_alloc();
                found.push_back(std::move(copy));
            }
            if (found.empty()) return 0;
            auto array =
                static_cast<zuk_info **>(std::calloc(found.size() + 1, sizeof(zuk_info *)));
            if (!array) throw std::bad_alloc();
            for (std::size_t i = 0; i < found.size(); ++i) array[i] = found[i].release();
            // By name, and within a name in catalogue order, as the engine's own cache search.
            if (found.size() > 1) zum_zui_list_sort(&array);
            *result = array;
            return static_cast<int>(found.size());
        },
        [&] {
            note(log, LOG_LVL_ERROR, "%s: Out of memory while searching the catalogue", module);
        });
}

} // namespace zucbase
