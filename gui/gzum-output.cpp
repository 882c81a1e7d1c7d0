// The output pane of the main window.
#include "gui/gzum-output.h"

namespace gz {

std::string valid_utf8(const char *text) {
    if (!text) return {};
    if (g_utf8_validate(text, -1, nullptr)) return text;
    gchar *fixed = g_utf8_make_valid(text, -1);
    std::string out(fixed);
    g_free(fixed);
    return out;
}

void output_append(GzumApp *app, const char *text) {
    if (!app || !app->output_buffer || !text) return;
    const std::string valid = valid_utf8(text);
    // At the end, wherever the user clicked into the pane.
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(app->output_buffer, &end);
    gtk_text_buffer_insert(app->output_buffer, &end, valid.c_str(), -1);
}

void output_clear(GzumApp *app) {
    if (!app) return;
    // Drops the application's reference only; a view still showing the old buffer keeps it alive
    // until the new one is set below.
    g_clear_object(&app->output_buffer);
    app->output_buffer = gtk_text_buffer_new(nullptr);
    if (app->output_view)
        gtk_text_view_set_buffer(GTK_TEXT_VIEW(app->output_view), app->output_buffer);
}

} // namespace gz
