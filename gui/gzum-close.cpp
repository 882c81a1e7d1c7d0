// Closing the window: at once when idle; while a command runs, only by the user's choice.
#include "gui/gzum-close.h"

#include <glib/gi18n.h>

#include "gui/gzum-app-private.h"

namespace {

constexpr const char *kPending = "gzum-close-pending";
enum { RESPONSE_WAIT = 1, RESPONSE_CLOSE_WHEN_DONE = 2 };

gboolean destroy_idle(gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(data));
    return G_SOURCE_REMOVE;
}

// Out of the callback that noticed the end: the window's destroy waits for what runs there.
void close_soon(GzumApp *app) {
    g_idle_add_full(G_PRIORITY_DEFAULT, destroy_idle, g_object_ref(app), g_object_unref);
}

int ask(GzumApp *app) {
    GtkWidget *dialog = gtk_message_dialog_new(
        GTK_WINDOW(app),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _("A command is still running."));
    gtk_window_set_title(GTK_WINDOW(dialog), _("Close GZUM?"));
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        _("Stopping it halfway could leave a change unfinished. Wait for it with the window "
          "open, or let the window close by itself when the command is done."));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Wait"), RESPONSE_WAIT, _("_Close When Done"),
                           RESPONSE_CLOSE_WHEN_DONE, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), RESPONSE_WAIT);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (dialog) {
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        gtk_widget_destroy(dialog);
    }
    return response;
}

gboolean on_delete(GtkWidget *window, GdkEvent *, gpointer) {
    GzumApp *app = GZUM_APP(window);
    if (!app->busy) return FALSE;
    gzum_app_request_close(app);
    return TRUE;
}

} // namespace

void gzum_app_request_close(GzumApp *app) {
    if (!app) return;
    if (!app->busy) {
        gtk_widget_destroy(GTK_WIDGET(app));
        return;
    }
    if (gzum_close_pending(app)) return;
    g_object_ref(app);
    const int response = ask(app);
    if (response == RESPONSE_CLOSE_WHEN_DONE) {
        if (!app->busy) {
            // It ended while the question was open.
            close_soon(app);
        } else {
            g_object_set_data(G_OBJECT(app), kPending, GINT_TO_POINTER(1));
            gzum_app_status(app, _("The window will close when the command is done."));
        }
    }
    g_object_unref(app);
}

void gzum_close_connect(GzumApp *app) {
    g_signal_connect(app, "delete-event", G_CALLBACK(on_delete), nullptr);
}

gboolean gzum_close_pending(GzumApp *app) {
    return app && g_object_get_data(G_OBJECT(app), kPending) != nullptr;
}

gboolean gzum_close_command_done(GzumApp *app, gboolean failed) {
    if (!gzum_close_pending(app)) return FALSE;
    g_object_set_data(G_OBJECT(app), kPending, nullptr);
    if (failed) {
        // Closing now would hide the failure: the window stays and says it.
        gtk_window_present(GTK_WINDOW(app));
        return FALSE;
    }
    close_soon(app);
    return TRUE;
}
