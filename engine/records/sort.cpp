// Ordering record lists by package name.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/zuk_info.h"
#include "foundation/log.h"

namespace {

const char *name_of(const zuk_info *zui) {
    return zui && zui->name ? zui->name : "";
}

size_t count_of(zuk_info *const *list) {
    size_t n = 0;
    while (list[n]) ++n;
    return n;
}

double seconds_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

void zum_zui_list_bsort(zuk_info ***list) {
    if (!list || !*list) return;
    zuk_info **begin = *list;
    const size_t n = count_of(begin);
    if (n < 2) return;
    // A bubble sort that swaps only on strcmp > 0 keeps equal names in their order: exactly
    // a stable sort by strcmp, which this is without the quadratic cost.
    std::stable_sort(begin, begin + n, [](const zuk_info *a, const zuk_info *b) {
        return std::strcmp(name_of(a), name_of(b)) < 0;
    });
}

void zum_zui_list_sort(zuk_info ***list) {
    if (!list) return;
    const double start = seconds_now();
    zum_zui_list_bsort(list);
    zlog(LOG_LVL_DEBUG, "zum_zui_list_sort(): bsort took %.5f seconds\n", seconds_now() - start);
}

void zum_zui_list_qsort(zuk_info ***list) {
    if (!list || !*list) return;
    const size_t n = count_of(*list);
    if (n < 2) return;
    std::qsort(*list, n, sizeof(zuk_info *), zui_compare);
}

int zui_compare(const void *a, const void *b) {
    const zuk_info *x = a ? *static_cast<const zuk_info *const *>(a) : nullptr;
    const zuk_info *y = b ? *static_cast<const zuk_info *const *>(b) : nullptr;
    return std::strcmp(name_of(x), name_of(y));
}
