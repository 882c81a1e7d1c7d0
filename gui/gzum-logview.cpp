/* The action log viewer of the main window. */
#include "gui/gzum-logview.h"

#include <glib/gi18n.h>

#include "engine/paths.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "gui/gzum-app-private.h"

namespace {

// Connected to "response", which closing the window also emits, so each way of ending the dialog
// destroys it.
void destroy_on_response(GtkDialog *dialog, gint, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The log as text the view accepts: anything that is not UTF-8 (a stray byte, a NUL) is
// shown as the replacement character rather than dropping the whole log.
void load_log(GtkTextBuffer *buffer) {
    zu::unique_str path(zum_path(ZUM_ACTION_LOG_PATH));
    // Without a path or a readable file the buffer is left as it is, and the viewer opens empty.
    if (!path) return;
    gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.get(), &data, &len, nullptr)) return;
    // Passing the length lets the conversion go on past a NUL byte. The result has none inside, so
    // -1 is enough for the buffer below.
    gchar *text = g_utf8_make_valid(data, static_cast<gssize>(len));
    g_free(data);
    gtk_text_buffer_set_text(buffer, text, -1);
    g_free(text);
}

} // namespace

void gzum_app_view_logfile(GzumApp *app) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("ZUM Log"), app ? GTK_WINDOW(app) : nullptr,
                                                    GTK_DIALOG_DESTROY_WITH_PARENT, _("Close"),
                                                    GTK_RESPONSE_CANCEL, nullptr);
    zlog(LOG_LVL_DEBUG, "gzum_app_view_logfile: showing %s", ZUM_ACTION_LOG_PATH);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 600, 500);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);

    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_vexpand(scroll, TRUE);
    GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
    GtkWidget *view = gtk_text_view_new_with_buffer(buffer);
    // The view holds its own reference, so this drops only the creator's. The buffer stays usable
    // for load_log as long as the view lives.
    g_object_unref(buffer);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);

    load_log(buffer);
    g_signal_connect(dialog, "response", G_CALLBACK(destroy_on_response), nullptr);
    // The handler connected above destroys the dialog during this call, so neither the dialog nor
    // the buffer may be used afterwards.
    gtk_dialog_run(GTK_DIALOG(dialog));
}
