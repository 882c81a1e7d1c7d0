// The output pane below the package views: a resizable split, collapsed until the user
// drags it open, whose height is kept in the preferences.
#ifndef GZUM_GUI_GZUM_OUTPUT_PANE_H
#define GZUM_GUI_GZUM_OUTPUT_PANE_H

#include <gtk/gtk.h>

#include "gui/gzum-preferences.h"

G_BEGIN_DECLS

/* A vertical paned with pane (the output's scrolled window) below; the views go on top with
 * gzum_output_pane_set_views. Its height follows prefs' "output-pane-height". */
GtkWidget *gzum_output_pane_new(GzumPreferences *prefs, GtkWidget *pane);
void gzum_output_pane_set_views(GtkWidget *paned, GtkWidget *views);

G_END_DECLS

#endif
