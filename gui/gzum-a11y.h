/* Accessible names for the window's controls that show no text of their own (the search
 * fields, the package lists, the output pane, the progress bar). */
#ifndef GZUM_GUI_GZUM_A11Y_H
#define GZUM_GUI_GZUM_A11Y_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Names every such control below window that has no name yet. */
void gzum_a11y_name_controls(GtkWidget *window);

G_END_DECLS

#endif
