// Lists of records: release, searches over all entries, and the sort by one key.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/ekva.h"
#include "foundation/ekva_impl.h"

using namespace zu::ekva_detail;

namespace {

bool same_pair(const ekva_entry *e, const char *key, const char *value) {
    return e->value && std::strcmp(e->key, key) == 0 && std::strcmp(e->value, value) == 0;
}

} // namespace

void ekva_list_free(ekva **list) {
    if (!list) return;
    for (std::size_t i = 0; list[i]; ++i) ekva_free(list[i]);
    std::free(list);
}

ekva *ekva_list_get_ekva(ekva **list, const char *key, const char *value) {
    return ekva_list_get_ekva_seq(list, key, value, 0);
}

ekva *ekva_list_get_ekva_seq(ekva **list, const char *key, const char *value, unsigned int n) {
    if (!list || !key || !value) return nullptr;
    for (std::size_t r = 0; list[r]; ++r) {
        ekva *rec = list[r];
        for (std::size_t i = first_pos(rec); rec[i]; ++i)
            if (same_pair(rec[i], key, value) && n-- == 0) return rec;
    }
    return nullptr;
}

int ekva_list_cnt_ekva(ekva **list, const char *key, const char *value) {
    if (!list || !key || !value) return 0;
    int n = 0;
    for (std::size_t r = 0; list[r]; ++r) {
        ekva *rec = list[r];
        for (std::size_t i = first_pos(rec); rec[i]; ++i)
            if (same_pair(rec[i], key, value)) ++n;
    }
    return n;
}

void ekva_list_sort(ekva ***plist, const char *key) {
    if (!plist || !*plist || !key) return;
    ekva **list = *plist;
    // Left in its former order.
    zu::c_boundary_void([&] {
        // A record without the key (or with its value absent) sorts as "". A stable sort by
        // strcmp gives exactly the order of a bubble sort that swaps only on strcmp > 0.
        std::vector<std::pair<const char *, ekva *>> items;
        for (std::size_t i = 0; list[i]; ++i) {
            const char *text = ekva_getval(list[i], key);
            items.emplace_back(text ? text : "", list[i]);
        }
        if (items.size() < 2) return;
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
            return std::strcmp(a.first, b.first) < 0;
        });
        for (std::size_t i = 0; i < items.size(); ++i) list[i] = items[i].second;
    });
}
