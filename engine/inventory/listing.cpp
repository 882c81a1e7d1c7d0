// Reading installed packages: one package's record, and the listings of all of them.
#include "engine/inventory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/inventory/internal.h"
#include "engine/inventory/summary.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zui_array = zu::inventory::c_array<zuk_info, zuk_info_free>;

// Hands out installed packages as single records, record lists, a callback walk or plain names.
// The listings run through each_installed, which passes records to a visitor's take until it
// returns false. walk_installed adds the wildcard filter and the count, and both the callback walk
// and the record list build on it; the name list has an unfiltered visitor of its own. A directory
// that cannot be opened fails the pass, whereas a failure to close it is only logged.
void report_close(const zu::inventory::pass_result &r, const char *dir) {
    if (r.close_error)
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(r.close_error));
}

// The walk of zum_list_zui_walk: take(record) for each match, true when it kept it.
template <typename Take> int walk_installed(zum_handle *h, const char *wildcard, Take take) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    zu::unique_ekva attrs;
    if (wildcard) {
        // The wildcard also becomes a filter on the description, passed to the match beside the
        // wildcard itself. Without a wildcard attrs stays empty.
        attrs.reset(zum_description_criteria(wildcard));
        // -1 keeps a filter that could not be built apart from a walk that matched nothing, which
        // gives 0.
        if (!attrs) return -1;
    }
    int count = 0;
    zu::inventory::installed_visitor v;
    v.unreadable = [](const char *name) {
        zlog(LOG_LVL_WARNING, "Failure parsing info for <%s>, skipping entry", name);
    };
    v.take = [&](zu::unique_zui zui) {
        if (!zum_zui_match(zui.get(), ZUK_KIND_INSTALLED, wildcard, nullptr, nullptr, 5,
                           attrs.get())) {
            zlog(LOG_LVL_DEBUG, "Local package %s does not match wildcard %s",
                 zui->name ? zui->name : "(null)", wildcard ? wildcard : "");
            // The record is freed with zui, and true keeps the pass going.
            return true;
        }
        // Counted only once take has kept it. If take keeps two records and refuses the third, the
        // pass ends and the count is 2.
        if (!take(std::move(zui))) return false;
        ++count;
        return true;
    };
    const zu::inventory::pass_result r = zu::inventory::each_installed(h, v);
    // A handle without an installed directory ends here too, so dir is not NULL when report_close
    // prints it.
    if (!r.opened) return -1;
    zlog(LOG_LVL_DEBUG, "Found %d packages", count);
    report_close(r, dir);
    return count;
}

int list_zui(zum_handle *h, const char *wildcard, int sort, zuk_info ***list) {
    zui_array found(300);
    const int count = walk_installed(h, wildcard, [&](zu::unique_zui zui) {
        switch (found.make_room()) {
        case zui_array::growth::allocated:
            zlog(LOG_LVL_DEBUG, "Allocating space for %d entries",
                 static_cast<int>(found.capacity()));
            break;
        case zui_array::growth::grown:
            zlog(LOG_LVL_DEBUG, "Reallocation space for %d entries",
                 static_cast<int>(found.capacity()));
            break;
        case zui_array::growth::failed:
            // zui still owns the record here, so refusing it frees it.
            return false;
        case zui_array::growth::none:
            break;
        }
        found.push(zui.release());
        return true;
    });
    // The walk's -1 becomes 0: callers of the list see no difference between a failure and no
    // match.
    if (count < 0) return 0;

    zuk_info **records = found.release();
    if (sort && count >= 2) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        zum_zui_list_sort(&records);
    }
    // *list is written only when there are records, so the caller has to set it to NULL
    // beforehand. With no list to fill, only the count is wanted and the records are freed.
    if (list && records)
        *list = records;
    else
        zum_zui_list_free(records);
    return count;
}

char **list_arr(zum_handle *h, int sort) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    zu::inventory::str_array names(300);
    zu::inventory::installed_visitor v;
    v.unreadable = [](const char *name) {
        zlog(LOG_LVL_DEBUG, "Failure parsing info for %s, skipping entry", name);
    };
    v.take = [&](zu::unique_zui zui) {
        // Read before make_room, because success moves it on: a full array of 300 wants 600 now,
        // but would report 1200 after growing.
        int want = static_cast<int>(names.next_capacity());
        char *copy = nullptr;
        // Room comes before the copy, so when strdup fails there is no string left to free. The
        // copy is needed because the record goes when this call returns.
        if (names.make_room() == zu::inventory::str_array::growth::failed ||
            !(copy = strdup(zui->name))) {
            zlog(LOG_LVL_DEBUG, "Failed to allocate space for %d entries", want);
            return false;
        }
        names.push(copy);
        return true;
    };
    const zu::inventory::pass_result r = zu::inventory::each_installed(h, v);
    if (!r.opened) return nullptr;

    if (sort && names.size() >= 2) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        // Stable, so equal names keep the order a bubble sort would leave them in.
        std::stable_sort(names.data(), names.data() + names.size(),
                         [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    }
    report_close(r, dir);
    return names.release();
}

} // namespace

extern "C" {

// The two NULLs tell read_installed not to hand back the raw texts, only the parsed record.
zuk_info *zum_zul_info(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr,
                          [&] { return zu::inventory::read_installed(h, name, nullptr, nullptr); });
}

int zum_list_zui_walk(zum_handle *h, const char *wildcard, zum_installed_take take, void *data) {
    if (!take) return -1;
    return zu::c_boundary(-1, [&] {
        // The callback owns the record from here on, whatever it returns. Nonzero counts the
        // record and goes on; 0 ends the walk.
        return walk_installed(h, wildcard,
                              [&](zu::unique_zui zui) { return take(zui.release(), data) != 0; });
    });
}

int zum_list_zui(zum_handle *h, const char *wildcard, int sort, zuk_info ***list) {
    return zu::c_boundary(0, [&] { return list_zui(h, wildcard, sort, list); });
}

char **zum_list_arr(zum_handle *h, int sort) {
    return zu::c_boundary(nullptr, [&] { return list_arr(h, sort); });
}

} // extern "C"
