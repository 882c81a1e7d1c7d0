// Removal from the installed list (button, Actions menu, context menu) and the clean-up of
// unneeded dependencies: each shows its plan, then pzum removes.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-package-menu.h"

namespace zumtest {
namespace {

// Reads the plan out of the dialog as one string for each top-level row, made from columns 0, 1
// and 3, such as "Remove epsilon: installed only for delta". A dialog without a tree view gives an
// empty list, which the callers' comparisons then report.
std::vector<std::string> plan_rows(GtkDialog *d) {
    std::vector<std::string> out;
    auto *tree = GTK_TREE_VIEW(first_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW));
    if (!tree) return out;
    GtkTreeModel *m = gtk_tree_view_get_model(tree);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        // gtk_tree_model_get hands out copies of the strings, which are freed below; an unset cell
        // stays null and is read as empty text.
        char *a = nullptr, *n = nullptr, *w = nullptr;
        gtk_tree_model_get(m, &it, 0, &a, 1, &n, 3, &w, -1);
        out.push_back(std::string(a ? a : "") + " " + (n ? n : "") + ": " + (w ? w : ""));
        g_free(a);
        g_free(n);
        g_free(w);
    }
    return out;
}

// The column of the installed list titled "Remove", and a click on its tick box of name.
GtkTreeViewColumn *remove_column(const view_parts &v) {
    // GTK returns null for an index past the last column, which ends the loop.
    for (int i = 0; GtkTreeViewColumn *c = gtk_tree_view_get_column(v.tree, i); ++i)
        if (const char *t = gtk_tree_view_column_get_title(c); t && std::string(t) == "Remove")
            return c;
    return nullptr;
}

// Does what a click on the tick box does by emitting "toggled" on the column's first cell renderer
// with the row's path. Returns false when the column, its renderer or the named row is absent, so
// callers assert on it.
bool tick_for_removal(const view_parts &v, const std::string &name) {
    GtkTreeViewColumn *col = remove_column(v);
    if (!col) return false;
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
    GtkCellRenderer *toggle = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
    // Frees the list alone; the renderers belong to the column, so toggle stays usable.
    g_list_free(cells);
    for (const row &r : v.rows())
        if (r.name == name && toggle) {
            g_signal_emit_by_name(toggle, "toggled", r.path.c_str());
            return true;
        }
    return false;
}

class GuiRemove : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        // The tests answer the plan dialog through a dialog_script of their own, which lets them
        // read its rows and check that it appeared.
        box.answer_plans(false);
        // The installed list must be the current page, since the first test expects its button to
        // be shown.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 2);
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiRemove, TickedPackagesGoWithWhatWasInstalledOnlyForThem) {
    view_parts v(app->view_installed);
    // The list's column header reads "Remove" too.
    GtkWidget *remove = nullptr;
    // The button is picked by its style class, as its text is not unique in this view.
    for (GtkWidget *b : descendants_of_type(v.view, GTK_TYPE_BUTTON))
        if (gtk_style_context_has_class(gtk_widget_get_style_context(b), "destructive-action"))
            remove = b;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(label_text(remove), "Remove");
    ASSERT_NE(remove_column(v), nullptr);
    EXPECT_TRUE(shown(remove));
    EXPECT_TRUE(gtk_tree_view_column_get_visible(remove_column(v)));
    // With nothing ticked there is nothing to remove; the tick below must enable the button.
    EXPECT_FALSE(gtk_widget_get_sensitive(remove));
    ASSERT_TRUE(tick_for_removal(v, "delta"));
    EXPECT_TRUE(gtk_widget_get_sensitive(remove));

    std::vector<std::string> rows;
    // Set up before the button is pressed, because the dialog opens during the press. The rows are
    // copied out in the callback, while the dialog still exists, and before the response lets the
    // removal go on.
    dialog_script script(
        {{"Planned Changes",
          read_then_respond([&](GtkDialog *d) { rows = plan_rows(d); }, GTK_RESPONSE_APPLY)}});
    testing::internal::CaptureStdout();
    box.press_and_wait(remove);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(script.finished()) << script.failure();
    // Only delta was ticked; epsilon is added by the plan.
    EXPECT_EQ(rows, (std::vector<std::string>{"Remove delta: requested",
                                              "Remove epsilon: installed only for delta"}))
        << testing::PrintToString(rows);
    // The command names the ticked package alone, so taking epsilon along is left to pzum. The
    // name is quoted and follows "--", which ends the options.
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " remove -- 'delta' 2>&1\n"))
        << out;
    // The installed packages and the reloaded list are checked separately: either could be right
    // without the other.
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(names_of(v.rows()), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(GuiRemove, TheActionsMenuRemovesTheTickedOnesAndTheUnneeded) {
    view_parts v(app->view_installed);
    ASSERT_TRUE(tick_for_removal(v, "alpha"));
    GtkWidget *item = find_menu_item(app->menubar, "Remove Ticked Packages");
    ASSERT_NE(item, nullptr);
    {
        // The block ends this script before the second one, which waits for a dialog of the same
        // title, is made.
        dialog_script script({{"Planned Changes", respond(GTK_RESPONSE_APPLY)}});
        // Taken before the item is activated, so that the wait looks at messages pushed from here
        // on and not at those of an earlier reload.
        const std::size_t mark = box.pushed().size();
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        ASSERT_TRUE(wait_reloaded(box, mark));
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    EXPECT_EQ(box.installed_version("alpha"), "");

    // delta goes alone: epsilon, installed for it, is left with nothing needing it.
    ASSERT_EQ(box.run({"remove", "--only", "delta"}).status, 0);
    GtkWidget *autoremove = find_menu_item(app->menubar, "Remove Unneeded Dependencies");
    ASSERT_NE(autoremove, nullptr);
    std::vector<std::string> rows;
    dialog_script script(
        {{"Planned Changes",
          read_then_respond([&](GtkDialog *d) { rows = plan_rows(d); }, GTK_RESPONSE_APPLY)}});
    testing::internal::CaptureStdout();
    const std::size_t mark = box.pushed().size();
    gtk_menu_item_activate(GTK_MENU_ITEM(autoremove));
    ASSERT_TRUE(wait_reloaded(box, mark));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(script.finished()) << script.failure();
    ASSERT_EQ(rows.size(), 1u) << testing::PrintToString(rows);
    // Only the action and the name are compared, not the wording of the reason.
    EXPECT_TRUE(rows[0].starts_with("Remove epsilon: ")) << rows[0];
    // Unlike a removal of ticked packages, the command carries no names: pzum itself finds what is
    // unneeded.
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " autoremove 2>&1\n")) << out;
    // alpha went first, then delta and now epsilon, which leaves beta of the four installed at the
    // start.
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"beta"});
}

TEST_F(GuiRemove, TheContextMenuRemovesAndHoldsOneRow) {
    view_parts v(app->view_installed);
    auto labels = [](GtkWidget *menu) {
        std::vector<std::string> out;
        for (GtkWidget *w : descendants_of_type(menu, GTK_TYPE_MENU_ITEM))
            out.push_back(label_text(w));
        return out;
    };
    // Looks the record up in the rows as they are at the time of the call, so it is called again
    // after a reload instead of keeping a record from before. An unknown name gives null.
    auto menu_for = [&](const std::string &name) {
        zuk_info *zui = nullptr;
        for (const row &r : v.rows())
            if (r.name == name) zui = static_cast<zuk_info *>(r.record);
        GtkWidget *m = zui ? gzum_package_menu_new(GTK_WINDOW(app), zui, TRUE) : nullptr;
        // Gives the test a reference of its own, so the menu object outlasts gtk_widget_destroy
        // until the matching unref.
        if (m) g_object_ref_sink(m);
        return m;
    };
    GtkWidget *menu = menu_for("beta");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Details", "Remove", "Hold"}));

    // Hold runs pzum hold; the menu then offers the release.
    GtkWidget *hold = find_labelled(menu, GTK_TYPE_MENU_ITEM, "Hold");
    ASSERT_NE(hold, nullptr);
    testing::internal::CaptureStdout();
    std::size_t mark = box.pushed().size();
    // No dialog_script is set up here: holding a package is expected to run without a plan to
    // confirm.
    gtk_menu_item_activate(GTK_MENU_ITEM(hold));
    ASSERT_TRUE(wait_reloaded(box, mark));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " hold -- 'beta' 2>&1\n"))
        << out;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    // Built anew after the reload, because the labels depend on the state of the package when the
    // menu is made.
    menu = menu_for("beta");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Details", "Remove", "Release Hold"}));

    GtkWidget *remove = find_labelled(menu, GTK_TYPE_MENU_ITEM, "Remove");
    ASSERT_NE(remove, nullptr);
    dialog_script script({{"Planned Changes", respond(GTK_RESPONSE_APPLY)}});
    mark = box.pushed().size();
    gtk_menu_item_activate(GTK_MENU_ITEM(remove));
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_TRUE(script.finished()) << script.failure();
    // An empty version means the package is not installed. It was still on hold when removed, so a
    // hold does not stop a removal asked for by name.
    EXPECT_EQ(box.installed_version("beta"), "");
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

} // namespace
} // namespace zumtest
