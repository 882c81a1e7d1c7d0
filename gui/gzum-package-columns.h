/* Columns of a package list drawn from the row's record rather than stored: the installed
 * version beside an update's new one, and whether an installed package is held. */
#ifndef GZUM_GUI_GZUM_PACKAGE_COLUMNS_H
#define GZUM_GUI_GZUM_PACKAGE_COLUMNS_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* A column "Installed" (the installed version of the row's package) inserted at position. */
GtkTreeViewColumn *gzum_package_column_installed(GtkTreeView *tree, int record_column,
                                                 int position);
/* A column "Hold" ("held" for a held installed package, else empty), appended. */
GtkTreeViewColumn *gzum_package_column_hold(GtkTreeView *tree, int record_column);

G_END_DECLS

#endif
