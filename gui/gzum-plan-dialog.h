/* The plan shown before a change: what pzum will install, upgrade, downgrade and remove,
 * what comes along and why, sizes, configuration files kept, updates held back; Apply or
 * Back. */
#ifndef GZUM_GUI_GZUM_PLAN_DIALOG_H
#define GZUM_GUI_GZUM_PLAN_DIALOG_H

#include <string>

#include <gtk/gtk.h>

#include "gui/gzum-plan.h"

/* The title of the dialog. */
#define GZUM_PLAN_DIALOG_TITLE "Planned Changes"

/* The dialog for reply over parent (not yet run; the caller destroys it). It has "Apply"
 * (GTK_RESPONSE_APPLY) only when a plan was made, and always "Back" (GTK_RESPONSE_CANCEL).
 * intro, when not NULL, is a first line saying why the dialog came up. */
GtkWidget *gzum_plan_dialog_new(GtkWindow *parent, const gz::plan_reply &reply,
                                const char *intro = nullptr);

/* Asks pzum for the plan of the change command (as pzum_execute built it) and shows it over
 * the window in a nested loop. An empty plan goes ahead without a question when the user
 * asked for the change (pzum says there is nothing to do), and not at all when the window
 * offered it by itself (unasked, with intro as its first line). TRUE: go ahead. */
gboolean gzum_plan_approved(GtkWindow *parent, const std::string &change_command,
                            gboolean unasked = FALSE, const char *intro = nullptr);

#endif
