/* The tick box of a package row: a toggle renderer whose cells tell assistive technology
 * which package they tick ("Select alpha") as well as whether they are ticked. */
#ifndef GZUM_GUI_GZUM_TICK_CELL_H
#define GZUM_GUI_GZUM_TICK_CELL_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* A new toggle renderer; the package name of a row is read from column name_column of the
 * tree's model. */
GtkCellRenderer *gzum_tick_cell_new(int name_column);

G_END_DECLS

#endif
