/* gzum --check-updates: counts the updates the catalogue cache offers, without a window or
 * rights, and tells the desktop when there are any. */
#ifndef GZUM_GUI_GZUM_CHECK_UPDATES_H
#define GZUM_GUI_GZUM_CHECK_UPDATES_H

#include <glib.h>

G_BEGIN_DECLS

/* Whether argv asks for the check (its only argument being "--check-updates"). */
gboolean gzum_check_updates_wanted(int argc, char **argv);
/* Runs the check: nothing when the "check-updates" preference is off or nothing is on
 * offer; else a notification, or one line on standard output without a session bus. The
 * process's exit status: 0, 1 when the engine cannot be opened. */
int gzum_check_updates_run(void);

G_END_DECLS

#endif
