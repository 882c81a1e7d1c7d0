/* The package lists behind the main window's views: installed, available and updatable. */
#ifndef GZUM_GUI_GZUM_APP_LISTS_H
#define GZUM_GUI_GZUM_APP_LISTS_H

#include <glib.h>

G_BEGIN_DECLS

/* GLib lists of package records (each released with zuk_info_free, the list with
 * g_list_free), or NULL. */
GList *gzum_app_packages_installed(const char *filter);
GList *gzum_app_packages_available(const char *filter, int by_description);
GList *gzum_app_packages_update(void);

G_END_DECLS

#endif
