// The catalogue search of a backend over the records it holds.
#include "backends/common/search.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "backends/common/note.h"
#include "foundation/c_boundary.h"

namespace zucbase {

// Matches are copied, so list stays as it was and the caller gets records of its own. Until the
// array exists the copies belong to found, which frees them if an allocation throws.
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
            // The one slot beyond the matches, zeroed by calloc, is the NULL that ends the array.
            auto array =
                static_cast<zuk_info **>(std::calloc(found.size() + 1, sizeof(zuk_info *)));
            if (!array) throw std::bad_alloc();
            // Ownership passes from found to the raw array only after the last allocation made
            // here. found keeps its size, now of empty pointers, so it still gives the count to
            // return.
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

int take_records(log_handle *log, const char *module, record_list &list, zuk_info ***result) {
    *result = nullptr;
    // Serves both the count and the move: n sizes the array, so the two passes must agree on which
    // records match.
    auto every = [](const zu::unique_zui &rec) {
        return zum_zui_match(rec.get(), ZUK_KIND_CATALOGUE, nullptr, nullptr, nullptr, 5,
                             nullptr) != 0;
    };
    return zu::c_boundary(
        0,
        [&] {
            const std::size_t n =
                static_cast<std::size_t>(std::count_if(list.begin(), list.end(), every));
            if (n == 0) return 0;
            // Both allocated first: nothing below can fail halfway through the move.
            zu::malloc_ptr<zuk_info *> array(
                static_cast<zuk_info **>(std::calloc(n + 1, sizeof(zuk_info *))));
            if (!array) throw std::bad_alloc();
            record_list kept;
            // With room for every record left behind, push_back does not reallocate and so cannot
            // throw once records have begun to leave list.
            kept.reserve(list.size() - n);
            std::size_t i = 0;
            for (zu::unique_zui &rec : list) {
                if (every(rec))
                    array.get()[i++] = rec.release();
                else
                    kept.push_back(std::move(rec));
            }
            // Until this line list has its old length, with empty pointers where records were
            // moved out; afterwards it holds just the unmatched ones, in their old order.
            list = std::move(kept);
            zuk_info **out = array.release();
            if (n > 1) zum_zui_list_sort(&out);
            *result = out;
            return static_cast<int>(n);
        },
        [&] {
            note(log, LOG_LVL_ERROR, "%s: Out of memory while searching the catalogue", module);
        });
}

} // namespace zucbase
