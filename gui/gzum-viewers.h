/* Read-only viewers for a block of text and for a list of lines. */
#ifndef GZUM_GUI_GZUM_VIEWERS_H
#define GZUM_GUI_GZUM_VIEWERS_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

int gzum_app_view_text(GtkWindow *parent, const char *title, const char *text);
int gzum_app_view_list(GtkWindow *parent, const char *title, char **list);

G_END_DECLS

#endif
