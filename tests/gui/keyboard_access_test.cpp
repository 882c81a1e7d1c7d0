// The window by keyboard and through the accessibility tree: Space ticks the row under the
// cursor and Enter opens its details, typing in a list finds a package by name, every menu
// has an Alt mnemonic, and the controls (tick boxes included) have accessible names and states.
#include <set>

#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

class GuiKeyboard : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
        pump_pending();
    }
    // Puts the cursor of the install list on name's row, in the Name column as a click on
    // the name leaves it, and the focus in the list.
    void cursor_on(const view_parts &v, const std::string &name) {
        for (const row &r : v.rows())
            if (r.name == name) {
                GtkTreePath *p = gtk_tree_path_new_from_string(r.path.c_str());
                gtk_tree_view_set_cursor(v.tree, p, gtk_tree_view_get_column(v.tree, 1), FALSE);
                gtk_tree_path_free(p);
            }
        gtk_widget_grab_focus(GTK_WIDGET(v.tree));
        pump_pending();
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiKeyboard, SpaceTicksAndEnterOpensTheDetails) {
    view_parts v(app->view_install);
    cursor_on(v, "libzeta");
    bool details = false;
    {
        dialog_script watch({{"Package Details",
                              [&](GtkDialog *d) {
                                  details = true;
                                  gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                                  return true;
                              }}},
                            std::chrono::seconds(3));
        send_key(GTK_WIDGET(v.tree), GDK_KEY_space);
        pump_pending();
    }
    EXPECT_FALSE(details) << "Space opened the details";
    EXPECT_EQ(v.ticked(), (std::vector<std::string>{"libzeta 2.0"}));
    send_key(GTK_WIDGET(v.tree), GDK_KEY_space);
    EXPECT_TRUE(v.ticked().empty());

    dialog_script script({{"Package Details", respond(GTK_RESPONSE_CANCEL)}});
    send_key(GTK_WIDGET(v.tree), GDK_KEY_Return);
    pump_pending();
    EXPECT_TRUE(script.finished()) << script.failure();
}

TEST_F(GuiKeyboard, TypingInTheListFindsANameAndMenusHaveMnemonics) {
    view_parts v(app->view_install);
    cursor_on(v, "fileutils");
    // "my" is the start of a name (mylibrary), not of any version.
    send_key(GTK_WIDGET(v.tree), GDK_KEY_m);
    send_key(gtk_tree_view_get_search_entry(v.tree)
                 ? GTK_WIDGET(gtk_tree_view_get_search_entry(v.tree))
                 : GTK_WIDGET(v.tree),
             GDK_KEY_y);
    pump_pending();
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(v.tree, &path, nullptr);
    ASSERT_NE(path, nullptr);
    gchar *at = gtk_tree_path_to_string(path);
    gtk_tree_path_free(path);
    std::string name;
    for (const row &r : v.rows())
        if (r.path == at) name = r.name;
    g_free(at);
    EXPECT_EQ(name, "mylibrary");

    // Each menu and each item has a mnemonic, none used twice in one menu.
    std::set<guint> top;
    for (GtkWidget *item : descendants_of_type(app->menubar, GTK_TYPE_MENU_ITEM)) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
        ASSERT_TRUE(label && GTK_IS_LABEL(label));
        const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
        EXPECT_NE(key, static_cast<guint>(GDK_KEY_VoidSymbol)) << label_text(item);
        EXPECT_TRUE(top.insert(key).second) << label_text(item);
        GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        ASSERT_NE(menu, nullptr);
        std::set<guint> inner;
        for (GtkWidget *sub : descendants_of_type(menu, GTK_TYPE_MENU_ITEM)) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(sub)) continue;
            GtkWidget *l = gtk_bin_get_child(GTK_BIN(sub));
            ASSERT_TRUE(l && GTK_IS_LABEL(l)) << label_text(sub);
            const guint k = gtk_label_get_mnemonic_keyval(GTK_LABEL(l));
            EXPECT_NE(k, static_cast<guint>(GDK_KEY_VoidSymbol)) << label_text(sub);
            EXPECT_TRUE(inner.insert(k).second) << label_text(sub);
        }
    }
    // Alt+F opens the File menu.
    GtkWidget *file = find_menu_item(app->menubar, "File");
    ASSERT_NE(file, nullptr);
    gtk_window_present(GTK_WINDOW(app));
    pump_pending();
    EXPECT_TRUE(gtk_window_mnemonic_activate(GTK_WINDOW(app), GDK_KEY_f, GDK_MOD1_MASK));
    pump_pending();
    EXPECT_TRUE(gtk_widget_get_visible(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file))));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(app->menubar));
}

// The accessible of the tick cell of the row at index in the tree.
AtkObject *tick_cell(GtkTreeView *tree, int index) {
    AtkObject *table = gtk_widget_get_accessible(GTK_WIDGET(tree));
    if (!ATK_IS_TABLE(table)) return nullptr;
    return atk_table_ref_at(ATK_TABLE(table), index, 0);
}

TEST_F(GuiKeyboard, TickBoxesAndControlsHaveAccessibleNamesAndStates) {
    view_parts v(app->view_install);
    const std::vector<row> rows = v.rows();
    ASSERT_FALSE(rows.empty());
    AtkObject *cell = tick_cell(v.tree, 0);
    ASSERT_NE(cell, nullptr);
    const char *name = atk_object_get_name(cell);
    EXPECT_EQ(std::string(name ? name : ""), "Select " + rows[0].name);
    auto checked = [](AtkObject *o) {
        AtkStateSet *set = atk_object_ref_state_set(o);
        const bool on = atk_state_set_contains_state(set, ATK_STATE_CHECKED);
        const bool checkable = atk_state_set_contains_state(set, ATK_STATE_CHECKABLE);
        g_object_unref(set);
        return std::make_pair(checkable, on);
    };
    EXPECT_EQ(checked(cell), std::make_pair(true, false));
    ASSERT_TRUE(v.toggle(rows[0].name, rows[0].version));
    pump_pending();
    g_object_unref(cell);
    cell = tick_cell(v.tree, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(checked(cell), std::make_pair(true, true));
    g_object_unref(cell);

    // Every control of the window a user can reach has a name.
    for (GtkWidget *w : descendants(GTK_WIDGET(app))) {
        const bool control = GTK_IS_BUTTON(w) || GTK_IS_ENTRY(w) || GTK_IS_TREE_VIEW(w) ||
                             GTK_IS_TEXT_VIEW(w) || GTK_IS_NOTEBOOK(w) || GTK_IS_PROGRESS_BAR(w) ||
                             GTK_IS_MENU_ITEM(w) || GTK_IS_PANED(w);
        if (!control || inside_button(w)) continue;
        const char *n = atk_object_get_name(gtk_widget_get_accessible(w));
        EXPECT_TRUE(n && *n) << G_OBJECT_TYPE_NAME(w);
    }
}

} // namespace
} // namespace zumtest
