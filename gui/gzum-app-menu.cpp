/* The menu bar of the main window: File, Edit, Actions, Help, with keyboard shortcuts. */
#include "gui/gzum-app-menu.h"

#include <glib/gi18n.h>

#include "gui/gzum-app-private.h"
#include "gui/gzum-change.h"
#include "gui/gzum-close.h"
#include "gui/gzum-details.h"
#include "gui/gzum-history-window.h"
#include "gui/gzum-logview.h"
#include "gui/gzum-mnemonic.h"
#include "gui/gzum-openfile.h"
#include "gui/gzum-pzum-run.h"

namespace {

// Builds the menu bar from small tables of rows, one table per menu, and connects each item to a
// thin handler that passes the call on. The window travels as the handler's data, and handlers
// that need no window ignore it. One accelerator group, attached to the window, carries the
// shortcuts of all the menus. The "Output" item is made by hand instead, because its state is tied
// by property bindings and it has no handler.
void on_open(GtkMenuItem *, gpointer app) {
    gzum_app_view_file(GZUM_APP(app));
}
void on_preferences(GtkMenuItem *, gpointer app) {
    gzum_app_preferences_dialog(GZUM_APP(app));
}
void on_close(GtkMenuItem *, gpointer app) {
    gzum_app_request_close(GZUM_APP(app));
}
void on_select_all(GtkMenuItem *, gpointer app) {
    gzum_app_select_all(GZUM_APP(app));
}
void on_unselect_all(GtkMenuItem *, gpointer app) {
    gzum_app_unselect_all(GZUM_APP(app));
}
void on_cleanup(GtkMenuItem *, gpointer) {
    gzum_app_cleanup();
}
void on_refresh(GtkMenuItem *, gpointer) {
    gzum_app_refresh();
}
void on_logfile(GtkMenuItem *, gpointer app) {
    gzum_app_view_logfile(GZUM_APP(app));
}
// Acts on the installed view whichever page is showing, unlike the select handlers, which go by
// the current page.
void on_remove_ticked(GtkMenuItem *, gpointer app) {
    gzum_package_view_remove(GZUM_APP(app)->view_installed);
}
void on_autoremove(GtkMenuItem *, gpointer) {
    gzum_change_start(PZUM_ACTION_AUTOREMOVE, nullptr, GZUM_CHANGE_BY_USER);
}
void on_history(GtkMenuItem *, gpointer app) {
    gzum_history_window_show(GTK_WINDOW(app));
}
void on_about(GtkMenuItem *, gpointer app) {
    gzum_app_about_dialog(GZUM_APP(app));
}

// One row of a menu table. The label is only marked for translation in the table and is translated
// when the item is made. Rows may leave out mnemonic, which then is 0, the first character.
struct item {
    const char *label; // NULL: a separator
    void (*handler)(GtkMenuItem *, gpointer);
    guint key; // 0: no shortcut
    GdkModifierType mods;
    int mnemonic = 0; // the character underlined for Alt: unique within its menu
};

// A top-level entry of the bar holding a submenu; returns the submenu.
GtkWidget *add_menu(GtkWidget *bar, const char *label, GtkAccelGroup *accel) {
    GtkWidget *top = gzum_menu_item_new_mnemonic(label, 0);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

// The rows are read only during the call, so the tables can be local arrays. app is stored as
// plain handler data without a reference, so it must live as long as the items do; the bar being
// inside the window sees to that.
void add_items(GtkWidget *menu, GzumApp *app, GtkAccelGroup *accel, const item *items,
               size_t count) {
    for (size_t i = 0; i < count; i++) {
        const item &it = items[i];
        // A separator has no handler, so it must be dealt with before the signal is connected.
        if (!it.label) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget *mi = gzum_menu_item_new_mnemonic(_(it.label), it.mnemonic);
        g_signal_connect(mi, "activate", G_CALLBACK(it.handler), app);
        if (it.key)
            gtk_widget_add_accelerator(mi, "activate", accel, it.key, it.mods, GTK_ACCEL_VISIBLE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
}

constexpr auto ctrl = GDK_CONTROL_MASK;
// In C++ the OR of two enumerators is an int, so it needs a cast back to the flag type.
constexpr auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
constexpr auto none = static_cast<GdkModifierType>(0);

} // namespace

// app->prefs and app->output_scroll must be set before this is called, because the Output item is
// bound to both. build_window makes the output pane first for that reason.
GtkWidget *gzum_app_build_menubar(GzumApp *app) {
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(app), accel);
    GtkWidget *bar = gtk_menu_bar_new();
    gtk_widget_set_hexpand(bar, TRUE);

    const item file[] = {
        {N_("Open zuk file"), on_open, GDK_KEY_o, ctrl},
        {nullptr, nullptr, 0, none},
        {N_("Preferences"), on_preferences, 0, none},
        {N_("Close"), on_close, GDK_KEY_q, ctrl},
    };
    add_items(add_menu(bar, _("File"), accel), app, accel, file, G_N_ELEMENTS(file));

    GtkWidget *edit = add_menu(bar, _("Edit"), accel);
    GtkWidget *output = gtk_check_menu_item_new();
    gzum_menu_item_set_mnemonic(output, _("Output"), 0);
    gtk_menu_shell_append(GTK_MENU_SHELL(edit), output);
    // The pane's visibility is the remembered one, and every toggle is remembered.
    g_object_bind_property(
        app->prefs, "last-output-view-visibility", output, "active",
        static_cast<GBindingFlags>(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
    g_object_bind_property(
        output, "active", app->output_scroll, "visible",
        static_cast<GBindingFlags>(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
    // Both rows use the same key and differ by Shift: Ctrl+A ticks, Ctrl+Shift+A unticks.
    const item edits[] = {
        {N_("Select All"), on_select_all, GDK_KEY_a, ctrl},
        {N_("Unselect All"), on_unselect_all, GDK_KEY_a, ctrl_shift},
    };
    add_items(edit, app, accel, edits, G_N_ELEMENTS(edits));

    // Both "Remove" labels would clash with "Refresh" on R. Counting from 0, character 7 is T in
    // "Remove Ticked Packages" and U in "Remove Unneeded Dependencies", which leaves C, R, V, T, U
    // and H, each used once.
    const item actions[] = {
        {N_("Cleanup"), on_cleanup, 0, none},
        {N_("Refresh"), on_refresh, GDK_KEY_r, ctrl},
        {N_("View Install Log"), on_logfile, GDK_KEY_l, ctrl},
        {nullptr, nullptr, 0, none},
        {N_("Remove Ticked Packages"), on_remove_ticked, 0, none, 7},
        {N_("Remove Unneeded Dependencies"), on_autoremove, 0, none, 7},
        {N_("History"), on_history, GDK_KEY_h, ctrl},
    };
    add_items(add_menu(bar, _("Actions"), accel), app, accel, actions, G_N_ELEMENTS(actions));

    const item help[] = {
        {N_("About"), on_about, GDK_KEY_F1, none},
    };
    add_items(add_menu(bar, _("Help"), accel), app, accel, help, G_N_ELEMENTS(help));

    // The window holds its own reference to the group, so the one from creation is dropped here.
    // The bar itself goes back with a floating reference, which the container it is packed into
    // takes over.
    g_object_unref(accel);
    return bar;
}
