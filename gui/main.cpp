/* gzum: the GTK front-end of the zum package manager. */
#include <clocale>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "gui/gzum-app.h"
#include "gui/gzum-check-updates.h"

namespace {

// A second start of the program lands here too and presents the running window again.
void activate(GtkApplication *application, gpointer) {
    GzumApp *app = gzum_app_get();
    gtk_application_add_window(application, GTK_WINDOW(app));
    gtk_window_present(GTK_WINDOW(app));
    g_object_unref(app);
}

} // namespace

int main(int argc, char **argv) {
    setlocale(LC_ALL, "");
    bindtextdomain(GETTEXT_PACKAGE, GZUM_LOCALEDIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);

    // The check needs no window nor display.
    if (gzum_check_updates_wanted(argc, argv)) return gzum_check_updates_run();

    GtkApplication *application = gtk_application_new(GZUM_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
