/* The main window: menu bar, the three package views in a notebook, the output pane of the
 * privileged command and the status bar. One per process, reached through gzum_app_get. */
#ifndef GZUM_GUI_GZUM_APP_H
#define GZUM_GUI_GZUM_APP_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GZUM_TYPE_APP (gzum_app_get_type())
G_DECLARE_FINAL_TYPE(GzumApp, gzum_app, GZUM, APP, GtkWindow)

/* The window (a new reference, released by the caller); the first call builds it, running
 * the start-up sequence first. */
GzumApp *gzum_app_get(void);
/* A new window object after the start-up sequence; used by gzum_app_get. */
GzumApp *gzum_app_new(void);
/* The singleton while it exists (no new reference), or NULL. */
GzumApp *gzum_app_peek(void);

/* Pushes "Refreshing catalogue..." and starts the refresh command; FALSE (one-shot idle). */
gboolean gzum_app_refresh(void);
/* Pushes "Cleaning stage area..." and starts the clean-up command. */
void gzum_app_cleanup(void);
void gzum_app_refresh_views(GzumApp *app);
void gzum_app_select_all(GzumApp *app);
void gzum_app_unselect_all(GzumApp *app);
void gzum_app_preferences_dialog(GzumApp *app);
void gzum_app_about_dialog(GzumApp *app);
void gzum_app_output_scroll_to_bottom(GzumApp *app);

/* Pushes text onto the status bar under the "pzum" context. */
void gzum_app_status(GzumApp *app, const char *text);

G_END_DECLS

#endif
