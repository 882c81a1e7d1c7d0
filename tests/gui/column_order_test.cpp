// A click on a column header of a package view orders the rows by that column, a second click
// the other way round; versions are ordered as versions (1.9 before 1.10), names break ties,
// and the ticks stay.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// Finds the column whose header text equals title, or gives nullptr if there is none.
// gtk_tree_view_get_columns hands over a new list, but the columns in it still belong to the tree,
// so only the list is freed and the returned pointer stays good while the tree keeps the column.
GtkTreeViewColumn *column_titled(GtkTreeView *tree, const std::string &title) {
    GList *columns = gtk_tree_view_get_columns(tree);
    GtkTreeViewColumn *found = nullptr;
    for (GList *l = columns; l && !found; l = l->next) {
        const char *t = gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(l->data));
        if (t && title == t) found = GTK_TREE_VIEW_COLUMN(l->data);
    }
    g_list_free(columns);
    return found;
}

std::vector<std::string> name_version(const std::vector<row> &rows) {
    std::vector<std::string> out;
    for (const row &r : rows) out.push_back(r.name + " " + r.version);
    return out;
}

TEST(GuiColumnOrder, HeadersOrderTheRowsVersionsAsVersions) {
    gui_box box;
    box.standard_catalogue();
    // Compared as text, 1.10 comes before 1.9 because '1' sorts before '9', so this pair tells a
    // version order from a letter order.
    box.build({.name = "vnine", .version = "1.9", .description = "A nine"});
    box.build({.name = "vten", .version = "1.10", .description = "Before nine by letters"});
    box.index();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    // Ticked before the first click, so that each reordering below can be checked to leave this
    // one tick on its row.
    ASSERT_TRUE(v.toggle("trio"));

    struct click_case {
        const char *header;
        std::vector<std::string> rows;
        GtkSortType arrow;
    };
    // The cases share one window and depend on their order: a header repeated in the next case is
    // the second click that turns the arrow. In the descending Version case gamma-lib still stands
    // before libzeta, both at 2.0, so names keep rising within a tie even when the versions fall.
    const std::vector<click_case> cases = {
        {"Version",
         {"mylibrary 0.9", "fileutils 1.0", "trio 1.0", "vnine 1.9", "vten 1.10", "gamma-lib 2.0",
          "libzeta 2.0"},
         GTK_SORT_ASCENDING},
        {"Version",
         {"gamma-lib 2.0", "libzeta 2.0", "vten 1.10", "vnine 1.9", "fileutils 1.0", "trio 1.0",
          "mylibrary 0.9"},
         GTK_SORT_DESCENDING},
        {"Description",
         {"vnine 1.9", "vten 1.10", "mylibrary 0.9", "fileutils 1.0", "gamma-lib 2.0", "trio 1.0",
          "libzeta 2.0"},
         GTK_SORT_ASCENDING},
        {"Name",
         {"fileutils 1.0", "gamma-lib 2.0", "libzeta 2.0", "mylibrary 0.9", "trio 1.0", "vnine 1.9",
          "vten 1.10"},
         GTK_SORT_ASCENDING},
        {"Name",
         {"vten 1.10", "vnine 1.9", "trio 1.0", "mylibrary 0.9", "libzeta 2.0", "gamma-lib 2.0",
          "fileutils 1.0"},
         GTK_SORT_DESCENDING},
    };
    for (const click_case &c : cases) {
        SCOPED_TRACE(c.header);
        GtkTreeViewColumn *col = column_titled(v.tree, c.header);
        ASSERT_NE(col, nullptr);
        EXPECT_TRUE(gtk_tree_view_column_get_clickable(col));
        gtk_tree_view_column_clicked(col);
        // Polled while the main loop runs, so the new order need not be there yet when the click
        // returns.
        EXPECT_TRUE(pump_until([&] { return name_version(v.rows()) == c.rows; }))
            << testing::PrintToString(name_version(v.rows()));
        // The header says so; no other does.
        EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(col));
        EXPECT_EQ(gtk_tree_view_column_get_sort_order(col), c.arrow);
        for (const char *other : {"Name", "Version", "Description"}) {
            if (std::string(other) == c.header) continue;
            EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(column_titled(v.tree, other)))
                << other;
        }
        EXPECT_EQ(v.ticked(), std::vector<std::string>{"trio 1.0"});
    }
}

} // namespace
} // namespace zumtest
