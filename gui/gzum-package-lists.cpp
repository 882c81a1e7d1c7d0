// The lists behind the package views: the installed packages and the catalogue packages not
// installed yet, as the engine's listers walk them, made into GLib lists.
#include "gui/gzum-package-lists.h"

#include <cerrno>
#include <cstring>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

// The log calls below print with %s, which must not be given a null pointer, so a missing string
// is shown as "(null)".
const char *or_null(const char *s) {
    return s ? s : "(null)";
}

// A GLib list of records the list owns until it is handed out.
class record_glist {
  public:
    record_glist() = default;
    // Whatever is still held here is freed, so an early return in list_zui or findpkg_new leaks no
    // record. After release() list_ is null and nothing happens.
    ~record_glist() { g_list_free_full(list_, free_record); }
    // A copy would share the same nodes and both destructors would free them.
    record_glist(const record_glist &) = delete;
    record_glist &operator=(const record_glist &) = delete;

    // Takes the record over. Adding at the front avoids walking the list each time, but reverses
    // the order: records taken as A, B, C are held as C, B, A.
    void prepend(zuk_info *zui) { list_ = g_list_prepend(list_, zui); }
    void sort() { list_ = g_list_sort(list_, gzum_zui_compare); }
    // The caller must now free the list and its records; clearing list_ keeps the destructor away
    // from them.
    GList *release() {
        GList *l = list_;
        list_ = nullptr;
        return l;
    }

  private:
    static void free_record(gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); }
    GList *list_ = nullptr;
};

int take_installed(zuk_info *zui, void *data) {
    static_cast<record_glist *>(data)->prepend(zui);
    return 1;
}

GList *list_zui(zum_handle *h, const char *filter, int sort) {
    // The directory is looked up only for the log and the early return; the walk below gets the
    // handle itself. A null handle or one without dirs ends here too.
    const char *dir = h && h->dirs ? ekva_getval(h->dirs, "installed") : nullptr;
    zlog(LOG_LVL_DEBUG, "gzum_list_zui: Reading installed packages in %s", or_null(dir));
    if (!dir) {
        // No system call has failed at this point, so errno would mean nothing and the reason is
        // given as ENOENT outright.
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", or_null(dir),
             std::strerror(ENOENT));
        return nullptr;
    }
    record_glist found;
    const int count = zum_list_zui_walk(h, filter, take_installed, &found);
    // Records taken before the failure go with found.
    if (count < 0) return nullptr;
    if (sort && count > 1) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        found.sort();
    }
    // No packages at all gives NULL as well, so a caller cannot tell an empty list from a failure.
    // Unsorted, the list is in reverse order of the walk.
    return found.release();
}

// The window's list of installable packages and its messages, from the engine's verdicts.
struct new_list {
    record_glist out;
    bool newest = false;
    bool short_of_memory = false;

    static void found(int count, void *) {
        zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %04d entries found in catalogue", count);
    }

    static int take(const zuk_info *zui, zum_new_verdict verdict, const zuk_info *chosen,
                    void *data) {
        auto &self = *static_cast<new_list *>(data);
        switch (verdict) {
        case ZUM_NEW_FOREIGN:
        case ZUM_NEW_NAMELESS:
            return 1;
        case ZUM_NEW_INSTALLED:
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %s already installed, skipping", zui->name);
            return 1;
        case ZUM_NEW_OLDER:
            zlog(LOG_LVL_DEBUG,
                 "zum_findpkg_new: %s not installed, but %s is older than the newest "
                 "version %s, skipping",
                 zui->name, or_null(zui->version), or_null(chosen ? chosen->version : nullptr));
            return 1;
        case ZUM_NEW_OFFERED:
            break;
        }
        // The flag only picks the message here; the walk is given newest itself and passes its
        // decision as the verdict.
        if (self.newest)
            zlog(LOG_LVL_DEBUG,
                 "zum_findpkg_new: %s not installed and %s is the newest version, copying",
                 zui->name, or_null(zui->version));
        else
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %s not installed, copying", zui->name);
        // The record is only lent to this callback, as const, while the list frees what it holds,
        // so it needs a copy of its own.
        zuk_info *copy = zuk_info_copy(zui);
        if (!copy) {
            // Remembered here so that findpkg_new gives up the whole list, whatever count the walk
            // returns.
            self.short_of_memory = true;
            return 0;
        }
        self.out.prepend(copy);
        return 1;
    }
};

GList *findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant, ekva *criteria,
                   int newest) {
    zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Searching the catalogue for %s", or_null(name));
    new_list list;
    list.newest = newest != 0;
    const zum_new_receiver to{new_list::found, new_list::take, &list};
    const int n = zum_findpkg_new_walk(h, conn, name, variant, criteria, newest, &to);
    // Leaving this way destroys list and with it the copies made so far, so a partial list is
    // never handed out as if complete.
    if (n < 1 || list.short_of_memory) return nullptr;
    return list.out.release();
}

} // namespace

extern "C" {

GList *gzum_list_zui(zum_handle *h, const char *filter, int sort) {
    return list_zui(h, filter, sort);
}

GList *gzum_findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant,
                        ekva *criteria, int newest) {
    return findpkg_new(h, conn, name, variant, criteria, newest);
}

gint gzum_zui_compare(gconstpointer a, gconstpointer b) {
    // The engine's order by name, which compares slots of a record list.
    const auto *x = static_cast<const zuk_info *>(a);
    const auto *y = static_cast<const zuk_info *>(b);
    // g_list_sort passes the records themselves; the addresses of the two locals add the level of
    // pointer zui_compare expects.
    return zui_compare(&x, &y);
}

} // extern "C"
