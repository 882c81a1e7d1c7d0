/* The one way the window starts a change of the system (install, upgrade, a package file):
 * whether this user may change software at all, whether a command is already running, the
 * confirmation of a change nobody asked for, and what the window lets the user press. */
#ifndef GZUM_GUI_GZUM_CHANGE_H
#define GZUM_GUI_GZUM_CHANGE_H

#include <gtk/gtk.h>

#include "gui/gzum-app.h"

G_BEGIN_DECLS

/* Told by the start-up: this user may not change software, for reason (copied). */
void gzum_change_refuse(const char *reason);
/* Whether the user may change software (pzum "allowed" said yes). */
gboolean gzum_change_allowed(void);
/* Why not, or NULL when allowed. */
const char *gzum_change_refusal(void);
/* Whether a change could start now: allowed and no command running. */
gboolean gzum_change_can_start(void);

/* Who asked for a change. */
typedef enum {
    GZUM_CHANGE_BY_USER = 0, /* the user pressed a button for exactly this */
    GZUM_CHANGE_UNASKED = 1  /* the window on its own (update at startup): confirmed first */
} GzumChangeOrigin;

/* Starts pzum for action (a PZUM_ACTION_ that changes the system: install, upgrade, remove,
 * autoremove, undo, hold, unhold) on the package records names (a GList of zuk_info*, not
 * taken; for undo the one name is the transaction id). Refused with a notice in the window
 * when the user may not change software or a command runs; shows the plan first, and an
 * unasked change runs only once its plan is applied. TRUE when the command was started. */
gboolean gzum_change_start(unsigned action, GList *names, GzumChangeOrigin origin);
/* Installs the package file at path (pzum install FILE.zuk). */
gboolean gzum_change_install_file(const char *path);

/* A question asked before the plan of a change: TRUE to go on. None by default: the plan of
 * the change (pzum_execute) is the one question every change is asked, also an unasked one. */
typedef gboolean (*gzum_change_confirm_fn)(GzumApp *app, unsigned action, GList *names,
                                           GzumChangeOrigin origin);
void gzum_change_set_confirm(gzum_change_confirm_fn fn);

/* A widget that starts a change (a dialog's button): sensitive exactly when a change could
 * start and ready (when not NULL) says the widget has what it needs; followed until it is
 * destroyed. */
typedef gboolean (*gzum_change_ready_fn)(GtkWidget *widget);
void gzum_change_track(GtkWidget *widget, gzum_change_ready_fn ready);

/* Makes the actions that start a command sensitive exactly when one could start; called
 * whenever a command starts or ends. */
void gzum_change_update_actions(GzumApp *app);

/* Once the window is built: for a user who may not change software, the reason, shown once
 * above the views, and the changing actions made insensitive. */
void gzum_startup_notices(GzumApp *app);

G_END_DECLS

#endif
