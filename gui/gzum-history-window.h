/* The history of changes: one row per transaction of pzum's history, its packages below, and
 * Undo of a whole transaction through pzum. */
#ifndef GZUM_GUI_GZUM_HISTORY_WINDOW_H
#define GZUM_GUI_GZUM_HISTORY_WINDOW_H

#include <string>

#include <gtk/gtk.h>

#define GZUM_HISTORY_TITLE "Transaction History"

/* Response of the Undo button. */
enum { GZUM_HISTORY_UNDO = 1 };

/* Builds the history window over parent (not modal; destroyed on Close) and shows it. */
GtkWidget *gzum_history_window_show(GtkWindow *parent);

/* The transaction id of the row chosen in the window's list, or "" when none. */
std::string gzum_history_window_chosen(GtkWidget *window);

#endif
