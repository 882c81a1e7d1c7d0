/* The package lists behind the main window's views: installed, available and updatable. */
#include "gui/gzum-app-lists.h"

#include <glib/gi18n.h>

#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/zuc.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-package-lists.h"

namespace {

// Produces GLib lists of package records for the views, or NULL when there is nothing to show. The
// installed and available lists pass their filter on to the list helpers, while the update list
// plans each installed name and copies the packages out of the gathered actions. Owning wrappers
// hold the intermediate results, so the early returns release them too.
void free_action_list(zua **list) {
    zum_zua_list_free(list);
}
using unique_zua_list = zu::c_ptr<zua *, free_action_list>;
using unique_zut = zu::c_ptr<zut, zut_free>;

} // namespace

GList *gzum_app_packages_installed(const char *filter) {
    zlog(LOG_LVL_DEBUG, "gzum_app_packages_installed: listing installed packages");
    return gzum_list_zui(zum, filter, 1);
}

GList *gzum_app_packages_available(const char *filter, int by_description) {
    zlog(LOG_LVL_DEBUG, "gzum_app_packages_available: listing catalogue packages");
    gboolean old_versions = FALSE;
    // Without preferences old_versions stays FALSE, and the search below then gets 1 as its last
    // argument.
    if (GzumPreferences *prefs = gzum_preferences_get()) {
        g_object_get(prefs, "show-old-versions", &old_versions, nullptr);
        g_object_unref(prefs);
    }
    zu::unique_ekva criteria;
    if (by_description) {
        criteria.reset(zum_description_criteria(filter));
        // Without the criteria the search would answer a different question.
        if (!criteria) return nullptr;
    }
    return gzum_findpkg_new(zum, zuc, filter, nullptr, criteria.get(), old_versions ? 0 : 1);
}

GList *gzum_app_packages_update(void) {
    zlog(LOG_LVL_DEBUG, "gzum_app_packages_update: planning the update of every package");
    zu::unique_arr names(zum_list_arr(zum, 1));
    if (!names) return nullptr;
    // Adding a plan may replace the list pointer, so raw gets an owner only after the loop.
    zua **raw = nullptr;
    int entries = 0;
    for (char **name = names.get(); *name; name++) {
        zut *item = nullptr;
        unique_zut plan(zum_pre_update(zum, zuc, *name, nullptr, nullptr, nullptr, &item));
        if (plan) entries = zum_zua_list_add_zut(plan.get(), &raw);
    }
    unique_zua_list actions(raw);
    if (!actions || entries < 1) return nullptr;
    GList *list = nullptr;
    for (zua **entry = actions.get(); *entry; entry++) {
        if (!(*entry)->package) continue;
        // The actions are freed on return, so the list takes copies. Prepending puts them in the
        // reverse order of the actions.
        if (zuk_info *copy = zuk_info_copy((*entry)->package)) list = g_list_prepend(list, copy);
    }
    return list;
}
