// A row's context menu. Removal and holds go through pzum like every change.
#include "gui/gzum-package-menu.h"

#include <glib/gi18n.h>

#include "engine/hold.h"
#include "gui/gzum-change.h"
#include "gui/gzum-details.h"
#include "gui/gzum-pzum-run.h"

namespace {

// Keys under which add() hangs the record and the parent window on each menu item, for the
// handlers to read back.
constexpr const char *kRecord = "gzum-record";
constexpr const char *kParent = "gzum-parent";

zuk_info *record_of(GtkMenuItem *item) {
    return static_cast<zuk_info *>(g_object_get_data(G_OBJECT(item), kRecord));
}

void run_on(GtkMenuItem *item, unsigned action) {
    // A one-node list on the stack, gone when this function returns. The package view likewise
    // frees its list right after gzum_change_start.
    GList one = {record_of(item), nullptr, nullptr};
    gzum_change_start(action, &one, GZUM_CHANGE_BY_USER);
}

void on_details(GtkMenuItem *item, gpointer) {
    // Null when the menu was built without a window, as happens when the tree's toplevel is not
    // one.
    auto *parent = static_cast<GtkWindow *>(g_object_get_data(G_OBJECT(item), kParent));
    gzum_app_details_dialog(parent, record_of(item), nullptr);
}
void on_remove(GtkMenuItem *item, gpointer) {
    run_on(item, PZUM_ACTION_REMOVE);
}
void on_hold(GtkMenuItem *item, gpointer) {
    run_on(item, PZUM_ACTION_HOLD);
}
void on_unhold(GtkMenuItem *item, gpointer) {
    run_on(item, PZUM_ACTION_UNHOLD);
}

GtkWidget *add(GtkWidget *menu, const char *label, GCallback handler, GtkWindow *parent,
               zuk_info *zui) {
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    // Stored without a destroy function: the item does not own the record, which must stay alive
    // for as long as the item can be activated.
    g_object_set_data(G_OBJECT(item), kRecord, zui);
    g_object_set_data(G_OBJECT(item), kParent, parent);
    g_signal_connect(item, "activate", handler, nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

} // namespace

GtkWidget *gzum_package_menu_new(GtkWindow *parent, zuk_info *zui, gboolean installed) {
    GtkWidget *menu = gtk_menu_new();
    add(menu, _("Details"), G_CALLBACK(on_details), parent, zui);
    // Holds are looked up by name, so a record without one gets only "Details".
    if (installed && zui && zui->name) {
        // What changes the system is offered only when a change could start.
        gzum_change_track(add(menu, _("Remove"), G_CALLBACK(on_remove), parent, zui), nullptr);
        // The hold is read once, while the menu is built, and decides which of the two opposite
        // items appears. Without an engine handle the package counts as not held.
        if (zum && zum_is_held(zum, zui->name))
            gzum_change_track(add(menu, _("Release Hold"), G_CALLBACK(on_unhold), parent, zui),
                              nullptr);
        else
            gzum_change_track(add(menu, _("Hold"), G_CALLBACK(on_hold), parent, zui), nullptr);
    }
    gtk_widget_show_all(menu);
    return menu;
}

gboolean gzum_package_menu_popup(GtkTreeView *tree, GdkEventButton *event, int record_column,
                                 gboolean installed) {
    // The second press of a double click also arrives as GDK_2BUTTON_PRESS, which is refused here.
    // FALSE leaves the event to the tree's own handling.
    if (!event || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
        return FALSE;
    GtkTreePath *path = nullptr;
    // Fails over the empty space below the last row, and no path is set then.
    if (!gtk_tree_view_get_path_at_pos(tree, static_cast<gint>(event->x),
                                       static_cast<gint>(event->y), &path, nullptr, nullptr,
                                       nullptr))
        return FALSE;
    GtkTreeModel *model = gtk_tree_view_get_model(tree);
    GtkTreeIter iter;
    gpointer record = nullptr;
    // The path counts rows of the model the tree shows, which may be a filter, so the row is
    // looked up there and not in a store beneath. The column holds a plain pointer, so the record
    // is borrowed and not freed here.
    if (gtk_tree_model_get_iter(model, &iter, path))
        gtk_tree_model_get(model, &iter, record_column, &record, -1);
    gtk_tree_path_free(path);
    if (!record) return FALSE;
    // For a tree not placed in a window this returns the topmost widget instead, hence the check
    // below.
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(tree));
    GtkWidget *menu = gzum_package_menu_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                            static_cast<zuk_info *>(record), installed);
    // The menu goes when it is closed.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell *m, gpointer) {
                         // GTK emits "deactivate" before the chosen item's "activate". Destroying
                         // the menu at once would take the item away before its handler ran, so it
                         // waits for the idle callback.
                         g_idle_add(
                             [](gpointer w) {
                                 gtk_widget_destroy(GTK_WIDGET(w));
                                 return G_SOURCE_REMOVE;
                             },
                             m);
                     }),
                     nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(tree), nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
    // Stops the tree's default handler, so a right click leaves the selection as it was.
    return TRUE;
}
