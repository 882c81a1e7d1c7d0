// The drawn columns of the package lists: an update's installed version, an installed
// package's hold.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// Walks the columns by index until gtk_tree_view_get_column gives null past the last one. Hidden
// columns count too, which lets the test below find a column first and then check that it is not
// visible. Null means that no title matches exactly.
GtkTreeViewColumn *column_titled(GtkTreeView *tree, const std::string &title) {
    for (int i = 0; GtkTreeViewColumn *c = gtk_tree_view_get_column(tree, i); ++i)
        if (const char *t = gtk_tree_view_column_get_title(c); t && title == t) return c;
    return nullptr;
}

// The text column col draws for the shown row of name.
std::string cell_text(const view_parts &v, GtkTreeViewColumn *col, const std::string &name) {
    GtkTreeModel *model = gtk_tree_view_get_model(v.tree);
    // r.path is a path in the model the tree shows, so it is resolved against that same model. The
    // first row with the name decides.
    for (const row &r : v.rows()) {
        if (r.name != name) continue;
        GtkTreeIter it;
        if (!gtk_tree_model_get_iter_from_string(model, &it, r.path.c_str())) return "(no row)";
        // Runs the column's cell data function for this row, as drawing would, so the renderer
        // holds this row's text and not that of the row drawn last.
        gtk_tree_view_column_cell_set_cell_data(col, model, &it, FALSE, FALSE);
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
        char *text = nullptr;
        if (cells) g_object_get(cells->data, "text", &text, nullptr);
        // Only the list is ours; the renderers in it belong to the column. The text read from the
        // property is a copy and is freed below.
        g_list_free(cells);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    return "(not listed)";
}

TEST(GuiPackageColumns, UpdatesShowTheInstalledVersionAndTheListShowsHolds) {
    gui_box box;
    box.standard_catalogue();
    ASSERT_EQ(box.run({"hold", "beta"}).status, 0);
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);

    view_parts updates(app->view_updates), installed(app->view_installed);
    GtkTreeViewColumn *was = column_titled(updates.tree, "Installed");
    ASSERT_NE(was, nullptr);
    EXPECT_TRUE(gtk_tree_view_column_get_visible(was));
    EXPECT_EQ(name_versions_of(updates.rows()), std::vector<std::string>{"alpha 1.1"});
    EXPECT_EQ(cell_text(updates, was, "alpha"), "1.0");
    GtkTreeViewColumn *hold_in_updates = column_titled(updates.tree, "Hold");
    ASSERT_NE(hold_in_updates, nullptr);
    EXPECT_FALSE(gtk_tree_view_column_get_visible(hold_in_updates));

    GtkTreeViewColumn *hold = column_titled(installed.tree, "Hold");
    ASSERT_NE(hold, nullptr);
    EXPECT_TRUE(gtk_tree_view_column_get_visible(hold));
    EXPECT_FALSE(gtk_tree_view_column_get_visible(column_titled(installed.tree, "Installed")));
    EXPECT_EQ(cell_text(installed, hold, "beta"), "held");
    EXPECT_EQ(cell_text(installed, hold, "alpha"), "");

    // The hold goes: the list says so as soon as it is drawn again.
    ASSERT_EQ(box.run({"unhold", "beta"}).status, 0);
    // cell_text sets the cell data anew and no refresh is asked for in between, so a hold
    // remembered from the first load would still read "held" here.
    EXPECT_EQ(cell_text(installed, hold, "beta"), "");
}

} // namespace
} // namespace zumtest
