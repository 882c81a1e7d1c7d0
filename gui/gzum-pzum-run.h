/* The privileged command run for a change the user asked for, its output watched in the
 * window, and the start-up refresh it reports on. */
#ifndef GZUM_GUI_GZUM_PZUM_RUN_H
#define GZUM_GUI_GZUM_PZUM_RUN_H

#include <stdint.h>

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Actions of pzum_execute. */
enum {
    PZUM_ACTION_INSTALL = 0,
    PZUM_ACTION_UPGRADE = 1,
    PZUM_ACTION_CLEANUP = 2,
    PZUM_ACTION_REFRESH = 3,
    /* Changes beyond those the views began with; undo takes a transaction id as its name. */
    PZUM_ACTION_REMOVE = 4,
    PZUM_ACTION_AUTOREMOVE = 5,
    PZUM_ACTION_UNDO = 6,
    PZUM_ACTION_HOLD = 7,
    PZUM_ACTION_UNHOLD = 8
};

/* Starts pzum for action with the names of the package records of names (a GList of
 * zuk_info*, or NULL) and watches its output; always -1. A change of the system (install,
 * upgrade, remove, autoremove, undo) shows its plan first and runs only when it is applied;
 * the window starts changes through gzum_change_start, which guards them. */
int pzum_execute(unsigned action, GList *names);
/* The same for a change the window offers by itself (unasked): its plan is the question,
 * opened by intro, and an empty plan runs nothing. A change without a plan is not run. */
int pzum_execute_unasked(unsigned action, GList *names, const char *intro);
/* The watch callback on the command's output. */
gboolean gzum_app_output_update(GIOChannel *channel, GIOCondition condition, gpointer window);
/* Reads the catalogue cache again without running pzum refresh, as a refresh would after
 * pzum: for a user who may not change software. */
void gzum_app_relink_catalogue(void);
/* 1 until the first catalogue refresh has been handled. */
uint32_t gzum_app_is_starting_up(void);

G_END_DECLS

#endif
