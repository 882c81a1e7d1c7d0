/* The main window's menu bar, built by the window itself. */
#ifndef GZUM_GUI_GZUM_APP_MENU_H
#define GZUM_GUI_GZUM_APP_MENU_H

#include <gtk/gtk.h>

#include "gui/gzum-app.h"

G_BEGIN_DECLS

/* A new menu bar whose items act on app, with their shortcuts in an accelerator group added
 * to app; the "Output" item is bound to the output pane and to the preferences. */
GtkWidget *gzum_app_build_menubar(GzumApp *app);

G_END_DECLS

#endif
