/* The GTK side of the UI layer: information, yes/no questions and forms as modal dialogs over
 * the main window, the output pane as the target of written text. Without a window (before
 * it is built, or in a program that has none) the terminal front-end answers instead. */
#include "gui/zumui-gtk.h"

#include <glib/gi18n.h>

#include <string>

#include "gui/gzum-app-private.h"
#include "gui/gzum-output.h"
#include "ui/zumui.h"

namespace {

// Each callback asks gzum_app_peek for the main window on every call, so a window built later is
// used from the next call on. The helpers build a dialog in steps: an empty dialog, its buttons, a
// content box, then the label or grid. Information and forms end in run_and_destroy, while a
// question keeps its dialog until the response has been read. zumui_gtk_install hands the
// callbacks to the UI layer as one table.
GtkWidget *new_dialog(GzumApp *app, const char *title) {
    // The null button text ends the button list at once, so callers add their own buttons before
    // the dialog runs.
    return gtk_dialog_new_with_buttons(
        title, GTK_WINDOW(app),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
        nullptr);
}

// The content area with its border and the vertical box that holds the dialog's widgets.
GtkWidget *dialog_box(GtkWidget *dialog, int width, int height) {
    gtk_window_set_default_size(GTK_WINDOW(dialog), width, height);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_pack_start(GTK_BOX(content), vbox, TRUE, TRUE, 0);
    return vbox;
}

void add_text_label(GtkWidget *vbox, const char *text) {
    // GTK labels take valid UTF-8 only, and the converted string must live until gtk_label_new has
    // copied it.
    const std::string valid = gz::valid_utf8(text);
    GtkWidget *label = gtk_label_new(valid.c_str());
    gtk_box_pack_start(GTK_BOX(vbox), label, TRUE, TRUE, 0);
    gtk_widget_set_hexpand(label, TRUE);
}

// Shows the dialog, lets its response destroy it, and runs it modally.
void run_and_destroy(GtkWidget *dialog) {
    gtk_widget_show_all(dialog);
    // gtk_dialog_run holds its own reference, so the response may destroy the dialog while the
    // loop still runs. Callers must not touch the dialog or its widgets afterwards.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_dialog_run(GTK_DIALOG(dialog));
}

void ui_append(void *, const char *text) {
    GzumApp *app = gzum_app_peek();
    if (!app) {
        zumui_tty_frontend()->append(nullptr, text);
        return;
    }
    gz::output_append(app, text);
}

void ui_info(void *, const char *text) {
    GzumApp *app = gzum_app_peek();
    if (!app) {
        zumui_tty_frontend()->info(nullptr, text);
        return;
    }
    GtkWidget *dialog = new_dialog(app, "GZUM");
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("Close"), GTK_RESPONSE_CANCEL);
    add_text_label(dialog_box(dialog, 300, 200), text);
    run_and_destroy(dialog);
}

int ui_yesno(void *, const char *question, int def) {
    GzumApp *app = gzum_app_peek();
    if (!app) return zumui_tty_frontend()->yesno(nullptr, question, def);
    GtkWidget *dialog = new_dialog(app, "GZUM");
    // The response ids are the answers themselves: Yes returns 1 and No returns 0. run_and_destroy
    // would not hand them back.
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("Yes"), 1);
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("No"), 0);
    add_text_label(dialog_box(dialog, 300, 200), question);
    gtk_widget_show_all(dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

void ui_form(void *, const char *title, const zumui_form_row *rows, int count) {
    GzumApp *app = gzum_app_peek();
    if (!app) {
        zumui_tty_frontend()->form(nullptr, title, rows, count);
        return;
    }
    const std::string valid_title = gz::valid_utf8(title);
    GtkWidget *dialog = new_dialog(app, valid_title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("Close"), GTK_RESPONSE_CANCEL);
    GtkWidget *vbox = dialog_box(dialog, 600, 400);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_box_pack_start(GTK_BOX(vbox), grid, TRUE, TRUE, 0);
    for (int i = 0; i < count; ++i) {
        const std::string label = gz::valid_utf8(rows[i].label);
        const std::string value = gz::valid_utf8(rows[i].value);
        // Entry i of rows becomes grid row i, label in column 0 and value in column 1: rows[2]
        // fills cells (0, 2) and (1, 2). A count of 0 leaves the grid empty.
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new(label.c_str()), 0, i, 1, 1);
        GtkWidget *entry = gtk_entry_new();
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        gtk_widget_set_can_focus(entry, FALSE);
        gtk_entry_set_text(GTK_ENTRY(entry), value.c_str());
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_grid_attach(GTK_GRID(grid), entry, 1, i, 1, 1);
    }
    run_and_destroy(dialog);
}

void ui_clear(void *) {
    gz::output_clear(gzum_app_peek());
}

} // namespace

void zumui_gtk_install(void) {
    // Static, because its address is handed over and must stay valid after this function returns.
    static const zumui_frontend gtk_frontend = {
        "gzum gtk interface", "gtk", nullptr, ui_append, ui_info, ui_yesno, ui_form, ui_clear,
    };
    zumui_set_frontend(&gtk_frontend);
}
