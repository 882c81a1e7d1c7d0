/* Closing the main window while a command runs: the user chooses between waiting (the
 * window stays) and closing it once the command is done; the window never blocks on the
 * command and never leaves it behind unsaid. */
#ifndef GZUM_GUI_GZUM_CLOSE_H
#define GZUM_GUI_GZUM_CLOSE_H

#include <gtk/gtk.h>

#include "gui/gzum-app.h"

G_BEGIN_DECLS

/* Closes the window now when no command runs, else asks. */
void gzum_app_request_close(GzumApp *app);
/* Connects the window manager's close button to gzum_app_request_close. */
void gzum_close_connect(GzumApp *app);
/* Whether the window is to close once the command is done. */
gboolean gzum_close_pending(GzumApp *app);
/* The command has ended (failed or not): a pending close happens now, unless the command
 * failed, which the window stays open to show. TRUE when the window is going. */
gboolean gzum_close_command_done(GzumApp *app, gboolean failed);

G_END_DECLS

#endif
