/* The GTK side of the UI layer: information, yes/no and form dialogs over the main window,
 * and its output pane as the target of zumui_write and zumui_clear_input. */
#ifndef GZUM_GUI_ZUMUI_GTK_H
#define GZUM_GUI_ZUMUI_GTK_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Installs the GTK front-end of the UI layer (before zumui_init). */
void zumui_gtk_install(void);

G_END_DECLS

#endif
