/* One page of the main window: a list of packages (available, installed or updates) with
 * tick boxes, a search field, "Show old versions", and "Cancel" / "Apply". */
#ifndef GZUM_GUI_GZUM_PACKAGE_VIEW_H
#define GZUM_GUI_GZUM_PACKAGE_VIEW_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef enum {
    GZUM_PACKAGE_VIEW_MODE_AVAILABLE = 0,
    GZUM_PACKAGE_VIEW_MODE_INSTALLED = 1,
    GZUM_PACKAGE_VIEW_MODE_UPDATES = 2
} GzumPackageViewMode;

GType gzum_package_view_mode_get_type(void);
#define GZUM_TYPE_PACKAGE_VIEW_MODE (gzum_package_view_mode_get_type())

#define GZUM_TYPE_PACKAGE_VIEW (gzum_package_view_get_type())
G_DECLARE_FINAL_TYPE(GzumPackageView, gzum_package_view, GZUM, PACKAGE_VIEW, GtkBox)

/* A new view in mode. */
GtkWidget *gzum_package_view_new(GzumPackageViewMode mode);
/* Reloads the list; FALSE (one-shot idle). */
gboolean gzum_package_view_refresh(GzumPackageView *view);
void gzum_package_view_refresh_idle(GzumPackageView *view);
void gzum_package_view_select_all(GzumPackageView *view);
void gzum_package_view_unselect_all(GzumPackageView *view);
void gzum_package_view_apply(GzumPackageView *view);
/* Makes "Apply" follow whether a change could start now (gzum_change_can_start). */
void gzum_package_view_update_actions(GzumPackageView *view);
/* The installed list: removes the ticked packages through pzum (after their plan). */
void gzum_package_view_remove(GzumPackageView *view);

G_END_DECLS

#endif
