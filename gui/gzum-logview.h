/* The action log viewer of the main window. */
#ifndef GZUM_GUI_GZUM_LOGVIEW_H
#define GZUM_GUI_GZUM_LOGVIEW_H

#include "gui/gzum-app.h"

G_BEGIN_DECLS

/* Shows the action log in a viewer over app. */
void gzum_app_view_logfile(GzumApp *app);

G_END_DECLS

#endif
