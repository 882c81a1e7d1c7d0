// Drawn columns: read from the inventory when a row is drawn, so only the rows on screen
// cost anything and a list of 50,000 packages loads as fast as before.
#include "gui/gzum-package-columns.h"

#include <glib/gi18n.h>

#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace {

const zuk_info *record_at(GtkTreeModel *model, GtkTreeIter *iter, gpointer column) {
    gpointer record = nullptr;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &record, -1);
    return static_cast<const zuk_info *>(record);
}

void installed_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer column) {
    const zuk_info *zui = record_at(model, iter, column);
    zuk_info *installed = zui && zui->name && zum ? zum_zul_info(zum, zui->name) : nullptr;
    g_object_set(cell, "text", installed && installed->version ? installed->version : "", nullptr);
    if (installed) zuk_info_free(installed);
}

void hold_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
               gpointer column) {
    const zuk_info *zui = record_at(model, iter, column);
    const bool held = zui && zui->name && zum && zum_is_held(zum, zui->name);
    g_object_set(cell, "text", held ? _("held") : "", nullptr);
}

GtkTreeViewColumn *drawn_column(const char *title, GtkTreeCellDataFunc func, int record_column,
                                int width) {
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *c = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(c, title);
    gtk_tree_view_column_pack_start(c, cell, TRUE);
    gtk_tree_view_column_set_cell_data_func(c, cell, func, GINT_TO_POINTER(record_column), nullptr);
    // The tree measures rows of one height (fixed-height mode): so must every column.
    gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(c, width);
    gtk_tree_view_column_set_resizable(c, TRUE);
    gtk_tree_view_column_set_visible(c, FALSE);
    return c;
}

} // namespace

GtkTreeViewColumn *gzum_package_column_installed(GtkTreeView *tree, int record_column,
                                                 int position) {
    GtkTreeViewColumn *c = drawn_column(_("Installed"), installed_text, record_column, 120);
    gtk_tree_view_insert_column(tree, c, position);
    return c;
}

GtkTreeViewColumn *gzum_package_column_hold(GtkTreeView *tree, int record_column) {
    GtkTreeViewColumn *c = drawn_column(_("Hold"), hold_text, record_column, 70);
    gtk_tree_view_append_column(tree, c);
    return c;
}
