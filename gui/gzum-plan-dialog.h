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
 * (GTK_RESPONSE_APPLY) only when a plan was made, and always "Back" (GTK_RESPONSE_CANCEL). */
GtkWidget *gzum_plan_dialog_new(GtkWindow *parent, const gz::plan_reply &reply);

/* Asks pzum for the plan of the change command (as pzum_execute built it) and, unless the
 * plan is empty, shows it over the window in a nested loop. TRUE: go ahead with the change. */
gboolean gzum_plan_approved(GtkWindow *parent, const std::string &change_command);

#endif
