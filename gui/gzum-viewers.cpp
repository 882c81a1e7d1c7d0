// Read-only viewers for a block of text and for a list of lines.
#include "gui/gzum-viewers.h"

#include <glib/gi18n.h>

#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

void destroy_on_response(GtkDialog *dialog, gint, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void insert_text(GtkTextBuffer *buffer, const char *text) {
    // The buffer takes UTF-8 only; file names and findings need not be.
    char *valid = g_utf8_make_valid(text, -1);
    gtk_text_buffer_insert_at_cursor(buffer, valid, -1);
    gtk_text_buffer_insert_at_cursor(buffer, "\n", -1);
    g_free(valid);
}

int run_viewer(const char *caller, GtkWindow *parent, const char *title, const char *text) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(title, parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                    _("Close"), GTK_RESPONSE_CANCEL, nullptr);
    zlog(LOG_LVL_DEBUG, "%s: Starting", caller);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 600, 500);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_vexpand(scrolled, TRUE);
    GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
    GtkWidget *view = gtk_text_view_new_with_buffer(buffer);
    g_object_unref(buffer);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);

    if (text) insert_text(buffer, text);

    g_signal_connect(dialog, "response", G_CALLBACK(destroy_on_response), nullptr);
    // The parent may go first and take the viewer with it.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    if (dialog) {
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        gtk_widget_destroy(dialog);
    }
    return 0;
}

} // namespace

extern "C" {

int gzum_app_view_text(GtkWindow *parent, const char *title, const char *text) {
    return run_viewer("gzum_app_view_text", parent, title, text);
}

int gzum_app_view_list(GtkWindow *parent, const char *title, char **list) {
    zu::unique_str joined(list ? arr2str(list, '\n') : nullptr);
    // An empty list still gets its line end, like any other list.
    const char *text = list ? (joined ? joined.get() : "") : nullptr;
    return run_viewer("gzum_app_view_list", parent, title, text);
}

} // extern "C"
