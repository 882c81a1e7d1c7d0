/* The context menu of a package row: details, and for an installed package removal and its
 * hold. */
#ifndef GZUM_GUI_GZUM_PACKAGE_MENU_H
#define GZUM_GUI_GZUM_PACKAGE_MENU_H

#include <gtk/gtk.h>

#include "engine/zuk_info.h"

G_BEGIN_DECLS

/* The "button-press-event" of a package list: on a right click (or the menu key's event)
 * over a row, pops up the menu for the record in column record_column. TRUE when handled. */
gboolean gzum_package_menu_popup(GtkTreeView *tree, GdkEventButton *event, int record_column,
                                 gboolean installed);
/* The menu for zui (installed or not), unattached; the caller pops it up. */
GtkWidget *gzum_package_menu_new(GtkWindow *parent, zuk_info *zui, gboolean installed);

G_END_DECLS

#endif
