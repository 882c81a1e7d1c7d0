/* The fields of the main window, for the parts of the front-end that work on them (the
 * privileged command runner, the GTK side of the UI layer, the viewers). */
#ifndef GZUM_GUI_GZUM_APP_PRIVATE_H
#define GZUM_GUI_GZUM_APP_PRIVATE_H

#include <stdint.h>
#include <stdio.h>

#include <gtk/gtk.h>

#include "gui/gzum-app.h"
#include "gui/gzum-package-view.h"
#include "gui/gzum-preferences.h"

G_BEGIN_DECLS

struct _GzumApp {
    GtkWindow parent_instance;

    GzumPreferences *prefs;
    GtkWidget *vbox;
    GtkWidget *menubar;
    GtkWidget *statusbar;
    GtkWidget *notebook;
    GtkWidget *output_scroll;
    GtkWidget *output_view;
    GzumPackageView *view_updates;
    GzumPackageView *view_install;
    GzumPackageView *view_installed;
    GtkTextBuffer *output_buffer;
    FILE *pipe;
    uint32_t action;
    uint32_t busy;
    uint32_t starting_up;

    /* Beyond the fields above: a progress bar beside the status bar that follows the
     * "pzum:" progress lines, hidden while no command runs, and the watch on the pipe. */
    GtkWidget *progress;
    GIOChannel *channel;
    guint watch;
};

G_END_DECLS

#endif
