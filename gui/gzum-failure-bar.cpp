// The failure notice of the main window, made on first use and kept (hidden) afterwards.
#include "gui/gzum-failure-bar.h"

#include <glib/gi18n.h>

#include "gui/gzum-output.h"

namespace gz {

namespace {

// Keeps one error bar for each application object and fills it anew for each failure. The bar's
// parts hang on the application under this key, so parts_of finds them again and gives NULL while
// no bar has been made. failure_show builds the bar on its first call and reuses it later; closing
// it or calling failure_hide only hides it.
constexpr const char *kBar = "gzum-failure-bar";

// The three widgets belong to their containers and are merely pointed at; details is a reference
// of its own and is released with the struct.
struct bar_parts {
    GtkWidget *bar;
    GtkWidget *label;
    GtkWidget *expander;
    GtkTextBuffer *details;
};

// Hides rather than destroys, because bar_parts goes on pointing at the widgets.
void on_response(GtkInfoBar *bar, gint, gpointer) {
    gtk_widget_hide(GTK_WIDGET(bar));
}

bar_parts *parts_of(GzumApp *app) {
    return app ? static_cast<bar_parts *>(g_object_get_data(G_OBJECT(app), kBar)) : nullptr;
}

bar_parts *make_bar(GzumApp *app) {
    auto *p = g_new0(bar_parts, 1);
    p->bar = gtk_info_bar_new_with_buttons(_("_Close"), GTK_RESPONSE_CLOSE, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(p->bar), GTK_MESSAGE_ERROR);
    // Keeps a show_all on the window from revealing an empty notice. The content is therefore
    // shown through its own box below, and the bar itself by failure_show.
    gtk_widget_set_no_show_all(p->bar, TRUE);
    g_signal_connect(p->bar, "response", G_CALLBACK(on_response), nullptr);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    p->label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(p->label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(p->label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(p->label), TRUE);
    gtk_box_pack_start(GTK_BOX(box), p->label, FALSE, TRUE, 0);
    p->expander = gtk_expander_new_with_mnemonic(_("_Details"));
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 120);
    p->details = gtk_text_buffer_new(nullptr);
    GtkWidget *text = gtk_text_view_new_with_buffer(p->details);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    atk_object_set_name(gtk_widget_get_accessible(text), _("Output of the failed command"));
    gtk_container_add(GTK_CONTAINER(scroll), text);
    gtk_container_add(GTK_CONTAINER(p->expander), scroll);
    gtk_box_pack_start(GTK_BOX(box), p->expander, FALSE, TRUE, 0);
    gtk_widget_show_all(box);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(p->bar))), box);
    // Under the menu bar, above the views.
    gtk_box_pack_start(GTK_BOX(app->vbox), p->bar, FALSE, TRUE, 0);
    // With the menu bar at position 0 the notice goes to 1. Without a menu bar this stays 0 and
    // the notice goes to 1 as well.
    gint under = 0;
    if (app->menubar)
        gtk_container_child_get(GTK_CONTAINER(app->vbox), app->menubar, "position", &under,
                                nullptr);
    gtk_box_reorder_child(GTK_BOX(app->vbox), p->bar, under + 1);
    // Ties the struct to the application's lifetime: the callback runs when the application object
    // is finalised.
    g_object_set_data_full(G_OBJECT(app), kBar, p, [](gpointer data) {
        auto *parts = static_cast<bar_parts *>(data);
        g_clear_object(&parts->details);
        g_free(parts);
    });
    return p;
}

} // namespace

void failure_show(GzumApp *app, const std::string &what, const std::string &details) {
    if (!app || !app->vbox) return;
    bar_parts *p = parts_of(app);
    if (!p) p = make_bar(app);
    // Command output can hold any bytes, while GTK's label and text buffer need valid UTF-8.
    const std::string line = valid_utf8(what.c_str());
    gtk_label_set_text(GTK_LABEL(p->label), line.c_str());
    const std::string text = valid_utf8(details.c_str());
    gtk_text_buffer_set_text(p->details, text.c_str(), -1);
    // A reused bar may still be open from the last failure, so each notice starts folded.
    gtk_expander_set_expanded(GTK_EXPANDER(p->expander), FALSE);
    gtk_widget_set_visible(p->expander, !details.empty());
    gtk_widget_show(p->bar);
}

void failure_hide(GzumApp *app) {
    if (bar_parts *p = parts_of(app)) gtk_widget_hide(p->bar);
}

GtkWidget *failure_bar(GzumApp *app) {
    bar_parts *p = parts_of(app);
    return p ? p->bar : nullptr;
}

} // namespace gz
