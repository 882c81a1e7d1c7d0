// A toggle renderer with an accessible cell of its own type, whose name is made from the
// row it sits in (the stock boolean cell has none, so a screen reader says only "check box").
#include "gui/gzum-tick-cell.h"

#include <glib/gi18n.h>
#include <gtk/gtk-a11y.h>

namespace {

constexpr const char *kNameColumn = "gzum-name-column";

struct GzumTickCell {
    GtkCellRendererToggle parent_instance;
};
struct GzumTickCellClass {
    GtkCellRendererToggleClass parent_class;
};
struct GzumTickCellAccessible {
    GtkBooleanCellAccessible parent_instance;
};
struct GzumTickCellAccessibleClass {
    GtkBooleanCellAccessibleClass parent_class;
};

GType gzum_tick_cell_accessible_get_type();
GType gzum_tick_cell_get_type();

G_DEFINE_TYPE(GzumTickCellAccessible, gzum_tick_cell_accessible, GTK_TYPE_BOOLEAN_CELL_ACCESSIBLE)
G_DEFINE_TYPE(GzumTickCell, gzum_tick_cell, GTK_TYPE_CELL_RENDERER_TOGGLE)

// The name of the package in the cell's row, or NULL.
gchar *row_name(AtkObject *cell) {
    AtkObject *parent = atk_object_get_parent(cell);
    if (!parent || !GTK_IS_CELL_ACCESSIBLE_PARENT(parent) || !GTK_IS_ACCESSIBLE(parent))
        return nullptr;
    GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(parent));
    if (!widget || !GTK_IS_TREE_VIEW(widget)) return nullptr;
    gint row = -1, column = -1;
    gtk_cell_accessible_parent_get_cell_position(GTK_CELL_ACCESSIBLE_PARENT(parent),
                                                 GTK_CELL_ACCESSIBLE(cell), &row, &column);
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    GtkTreeIter iter;
    if (!model || row < 0 || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, row))
        return nullptr;
    GtkCellRenderer *renderer = nullptr;
    g_object_get(cell, "renderer", &renderer, nullptr);
    if (!renderer) return nullptr;
    const int name_column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer), kNameColumn));
    g_object_unref(renderer);
    gchar *name = nullptr;
    gtk_tree_model_get(model, &iter, name_column, &name, -1);
    return name;
}

const gchar *tick_get_name(AtkObject *cell) {
    gchar *name = row_name(cell);
    if (!name) return ATK_OBJECT_CLASS(gzum_tick_cell_accessible_parent_class)->get_name(cell);
    gchar *text = g_strdup_printf(_("Select %s"), name);
    g_free(name);
    // Kept until the next question (or the cell) goes: ATK hands out borrowed names.
    g_object_set_data_full(G_OBJECT(cell), "gzum-tick-name", text, g_free);
    return text;
}

// A tick box can be ticked, ticked or not: said as such, not only when it is ticked.
AtkStateSet *tick_ref_state_set(AtkObject *cell) {
    AtkStateSet *set =
        ATK_OBJECT_CLASS(gzum_tick_cell_accessible_parent_class)->ref_state_set(cell);
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    return set;
}

void gzum_tick_cell_accessible_class_init(GzumTickCellAccessibleClass *klass) {
    ATK_OBJECT_CLASS(klass)->get_name = tick_get_name;
    ATK_OBJECT_CLASS(klass)->ref_state_set = tick_ref_state_set;
}
void gzum_tick_cell_accessible_init(GzumTickCellAccessible *) {}

void gzum_tick_cell_class_init(GzumTickCellClass *klass) {
    gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_CLASS(klass),
                                                gzum_tick_cell_accessible_get_type());
}
void gzum_tick_cell_init(GzumTickCell *) {}

} // namespace

GtkCellRenderer *gzum_tick_cell_new(int name_column) {
    auto *cell = GTK_CELL_RENDERER(g_object_new(gzum_tick_cell_get_type(), nullptr));
    g_object_set_data(G_OBJECT(cell), kNameColumn, GINT_TO_POINTER(name_column));
    return cell;
}
