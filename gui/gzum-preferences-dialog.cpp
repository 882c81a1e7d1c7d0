/* The dialog in which the user changes four of the preferences: each check button is bound
 * to its property, so a toggle takes effect at once and reaches the file by the deferred
 * store. */
#include "gui/gzum-preferences-dialog.h"

#include <glib/gi18n.h>

#include "gui/gzum-preferences.h"

// Builds a dialog from two tables of check buttons and places it over its parent. Creating the
// object runs init, which first takes a reference on the shared preferences and then has section
// turn each table into a frame of buttons bound to them. From then on the bindings carry the
// values, with no handler here. gzum_preferences_dialog_new measures the finished dialog and moves
// it before it is shown, so the contents must be complete by the end of init.
struct _GzumPreferencesDialog {
    GtkDialog parent_instance;

    // An owned reference from gzum_preferences_get, released in finalize.
    GzumPreferences *prefs;
};

G_DEFINE_FINAL_TYPE(GzumPreferencesDialog, gzum_preferences_dialog, GTK_TYPE_DIALOG)

namespace {

// One check button. The property must be the exact name of a boolean property of GzumPreferences,
// since the binding looks it up by string at run time; row counts within the section's own grid.
// Label and tooltip are only marked for translation in the tables and translated in section.
struct check_item {
    const char *label;
    const char *property;
    const char *tooltip;
    int row;
};

const check_item general_checks[] = {
    {N_("Auto Cleanup"), "auto-cleanup", N_("Automatically cleanup after any ZUM operation"), 0},
    {N_("Update at startup"), "auto-update", N_("Automatically apply all updates at startup"), 1},
    {N_("Refresh reloads all tabs"), "refresh-all",
     N_("Clicking Refresh will reload all tabs instead of only the Updates tab"), 2},
};

const check_item output_checks[] = {
    {N_("Disable history"), "auto-clear-textview", N_("Clear the output view for each action"), 2},
};

template <size_t N>
GtkWidget *section(GzumPreferences *prefs, const char *title, const check_item (&checks)[N]) {
    GtkWidget *frame = gtk_frame_new(title);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 0);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);

    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_widget_set_margin_top(grid, 6);
    gtk_widget_set_margin_start(grid, 12);
    gtk_container_add(GTK_CONTAINER(frame), grid);

    for (const check_item &item : checks) {
        GtkWidget *check = gtk_check_button_new_with_label(_(item.label));
        gtk_widget_set_hexpand(check, TRUE);
        gtk_widget_set_tooltip_text(check, _(item.tooltip));
        gtk_grid_attach(GTK_GRID(grid), check, 0, item.row, 1, 1);
        // The preferences object has to be the source: the initial sync copies source to target,
        // so the button starts with the current setting. The other way round, a new unchecked
        // button would write FALSE over it. The binding ends with either object, so nothing
        // unbinds it.
        g_object_bind_property(
            prefs, item.property, check, "active",
            static_cast<GBindingFlags>(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
    }
    return frame;
}

void gzum_preferences_dialog_finalize(GObject *object) {
    auto *self = GZUM_PREFERENCES_DIALOG(object);
    g_clear_object(&self->prefs);
    G_OBJECT_CLASS(gzum_preferences_dialog_parent_class)->finalize(object);
}

/* Centre over the parent, kept on the parent's monitor: x = px + (pw - dw) / 2, pulled back
 * to the right edge or forward to the left edge; the same for y. */
int place(int parent_pos, int parent_size, int own_size, int mon_pos, int mon_size) {
    // A parent at 100 that is 800 wide and a dialog of 400 give 100 + 200 = 300. On a monitor from
    // 0 to 1920 the last fitting position is 1520, so a parent at 1600 gives 1800 and is pulled
    // back to 1520; one at -300 gives -100 and ends at 0.
    int pos = parent_pos + (parent_size - own_size) / 2;
    if (pos > mon_pos + mon_size - own_size) return mon_pos + mon_size - own_size;
    return MAX(pos, mon_pos);
}

} // namespace

static void gzum_preferences_dialog_class_init(GzumPreferencesDialogClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = gzum_preferences_dialog_finalize;
}

static void gzum_preferences_dialog_init(GzumPreferencesDialog *self) {
    self->prefs = gzum_preferences_get();

    GtkWindow *window = GTK_WINDOW(self);
    gtk_window_set_icon_name(window, GZUM_APP_ID);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_title(window, _("GZUM Preferences"));

    GtkWidget *close = gtk_button_new_with_mnemonic(_("_Close"));
    gtk_button_set_image(GTK_BUTTON(close), gtk_image_new_from_icon_name("window-close-symbolic",
                                                                         GTK_ICON_SIZE_BUTTON));
    // The show_all at the end covers only the notebook, and this button sits in the action area,
    // so it is shown by itself.
    gtk_widget_show(close);
    gtk_dialog_add_action_widget(GTK_DIALOG(self), close, GTK_RESPONSE_CLOSE);

    GtkWidget *notebook = gtk_notebook_new();
    gtk_container_set_border_width(GTK_CONTAINER(notebook), 6);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(self));
    gtk_box_pack_start(GTK_BOX(content), notebook, TRUE, TRUE, 0);

    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(page), 12);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new(_("General")));

    gtk_box_pack_start(GTK_BOX(page), section(self->prefs, _("General"), general_checks), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), section(self->prefs, _("Output"), output_checks), FALSE,
                       FALSE, 0);

    /* Shown now so the dialog's size is known for its placement before it is mapped. */
    gtk_widget_show_all(notebook);
}

GtkWidget *gzum_preferences_dialog_new(GtkWindow *parent) {
    GtkWidget *dialog = GTK_WIDGET(g_object_new(GZUM_TYPE_PREFERENCES_DIALOG, nullptr));
    if (!parent) return dialog;

    GtkWindow *window = GTK_WINDOW(dialog);
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_screen(window, gtk_window_get_screen(parent));
    // Realizing creates the window without mapping it, so it can be measured and moved before the
    // user sees it.
    gtk_widget_realize(dialog);

    int px = 0, py = 0, pw = 0, ph = 0, dw = 0, dh = 0;
    gtk_window_get_position(parent, &px, &py);
    gtk_window_get_size(parent, &pw, &ph);
    gtk_window_get_size(window, &dw, &dh);

    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(parent));
    // The parent's top left corner picks the monitor, even when the parent reaches over onto a
    // second one.
    GdkMonitor *monitor = gdk_display_get_monitor_at_point(display, px, py);
    if (!monitor) return dialog;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);

    gtk_window_move(window, place(px, pw, dw, geometry.x, geometry.width),
                    place(py, ph, dh, geometry.y, geometry.height));
    return dialog;
}
