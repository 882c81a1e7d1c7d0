// The history window: pzum's transactions, one row each, the packages of the one chosen, and
// Undo handing its id to pzum.
#include <pwd.h>

#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-history-window.h"

namespace zumtest {
namespace {

// Reads the top-level rows in model order, taking the first columns cells of each as text.
// gtk_tree_model_get writes a newly allocated string through the pointer, so each of these columns
// must hold strings; a number column would need another variable type. A NULL cell becomes "", and
// an empty model gives an empty vector, which the tests use to check that nothing is listed.
std::vector<std::vector<std::string>> table(GtkTreeView *tree, int columns) {
    std::vector<std::vector<std::string>> out;
    GtkTreeModel *m = gtk_tree_view_get_model(tree);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) {
            char *s = nullptr;
            gtk_tree_model_get(m, &it, c, &s, -1);
            row.emplace_back(s ? s : "");
            g_free(s);
        }
        out.push_back(row);
    }
    return out;
}

TEST(GuiHistory, ListsTransactionsTheirPackagesAndUndoesOne) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    // A second transaction: an upgrade by the window.
    box.press_and_wait(view_parts(app->view_updates).apply);
    // Without this upgrade the history would hold only the set-up's install, and the row checks
    // below would fail for a misleading reason.
    ASSERT_EQ(box.installed_version("alpha"), "1.1");

    GtkWidget *item = find_menu_item(app->menubar, "History");
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    const auto found = dialog_script::dialogs("Transaction History");
    ASSERT_EQ(found.size(), 1u);
    GtkDialog *d = found.front();
    const auto trees = descendants_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW);
    ASSERT_EQ(trees.size(), 2u);
    // descendants walks depth first in container order, so the transaction list must come before
    // the package list in the dialog's layout; swapping the two panes would swap these pointers.
    auto *list = GTK_TREE_VIEW(trees[0]), *packages = GTK_TREE_VIEW(trees[1]);

    const auto rows = table(list, 6);
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows);
    // getpwuid returns static storage that a later lookup may overwrite, so the name is compared
    // before the test does anything else with the window.
    const passwd *me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // Newest first: the upgrade, then the install of the set-up.
    EXPECT_EQ(rows[0][0], "2");
    EXPECT_TRUE(contains(rows[0][3], "upgrade")) << rows[0][3];
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_TRUE(contains(rows[1][3], "install alpha beta delta")) << rows[1][3];
    for (const auto &r : rows) {
        EXPECT_EQ(r[2], me->pw_name);
        EXPECT_EQ(r[4], "complete");
        EXPECT_FALSE(r[1].empty());
    }
    // Three packages were named in the command, but epsilon came along for delta, so the count is
    // 4.
    EXPECT_TRUE(contains(rows[1][5], "4")) << rows[1][5];

    GtkWidget *undo = gtk_dialog_get_widget_for_response(d, GZUM_HISTORY_UNDO);
    ASSERT_NE(undo, nullptr);
    // Nothing is chosen when the window opens, so there is no id to undo and no packages to list.
    EXPECT_FALSE(gtk_widget_get_sensitive(undo));
    EXPECT_TRUE(table(packages, 5).empty());

    // Choosing the install shows its packages, what came along with its reason.
    GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
    // Selecting emits the selection's "changed" signal before the call returns, which is why the
    // checks below need no pumping of the main loop.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), second);
    gtk_tree_path_free(second);
    EXPECT_EQ(gzum_history_window_chosen(GTK_WIDGET(d)), "1");
    EXPECT_TRUE(gtk_widget_get_sensitive(undo));
    const auto done = table(packages, 5);
    std::vector<std::string> lines;
    for (const auto &r : done) lines.push_back(r[0] + " " + r[1] + " " + r[2] + " " + r[3]);
    // Sorted first, so the test does not depend on the order in which the packages are listed.
    EXPECT_EQ(sorted(lines),
              (std::vector<std::string>{"install alpha 1.0 requested", "install beta 1.0 requested",
                                        "install delta 1.0 requested",
                                        "install epsilon 1.0 dependency (delta)"}))
        << testing::PrintToString(lines);

    const std::string shot = std::string(GZUM_TEST_OUTPUT) + "/history-window.png";
    EXPECT_EQ(screenshot_after_draw(GTK_WIDGET(d), shot), "");

    // Undo asks pzum for the plan of "undo ID", then runs that command line.
    testing::internal::CaptureStdout();
    // Taken just before the response, because the earlier upgrade may have counted too; only the
    // difference matters.
    const std::size_t answered = box.plans_answered();
    gtk_dialog_response(d, GZUM_HISTORY_UNDO);
    // pump_until tests its condition before the first iteration, so this wait means something only
    // if the response has raised busy, or finished the work, by the time it returns.
    ASSERT_TRUE(pump_until([&] { return app->busy == 0; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(box.plans_answered(), answered + 1);
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE +
                                  " --format json --dry-run undo -- '1'\n"))
        << out;
    EXPECT_TRUE(dialog_script::dialogs("Transaction History").empty());
}

// Undo end to end: the chosen upgrade is planned as the way back, applied, and the version
// before it is installed again; the history then holds the undo as a transaction of its own.
TEST(GuiHistory, UndoOfAnUpgradeBringsTheOldVersionBack) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    box.press_and_wait(view_parts(app->view_updates).apply);
    ASSERT_EQ(box.installed_version("alpha"), "1.1");
    // Comes after the upgrade, so that only the plan of the undo is left to the script below.
    box.answer_plans(false);

    gtk_menu_item_activate(GTK_MENU_ITEM(find_menu_item(app->menubar, "History")));
    const auto found = dialog_script::dialogs("Transaction History");
    ASSERT_EQ(found.size(), 1u);
    GtkDialog *d = found.front();
    auto *list = GTK_TREE_VIEW(first_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW));
    ASSERT_NE(list, nullptr);
    GtkTreePath *newest = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), newest);
    gtk_tree_path_free(newest);
    ASSERT_EQ(gzum_history_window_chosen(GTK_WIDGET(d)), "2");

    std::vector<std::string> plan;
    // The script is set up before the response that brings up the plan. The lambda writes to plan
    // by reference, so plan is declared first and outlives the script. The emptiness check matters
    // because front() on an empty vector is undefined; an empty plan then fails the comparison
    // below instead.
    dialog_script script({{"Planned Changes", read_then_respond(
                                                  [&](GtkDialog *p) {
                                                      auto *t = GTK_TREE_VIEW(first_of_type(
                                                          GTK_WIDGET(p), GTK_TYPE_TREE_VIEW));
                                                      plan = table(t, 3).empty()
                                                                 ? std::vector<std::string>{}
                                                                 : table(t, 3).front();
                                                  },
                                                  GTK_RESPONSE_APPLY)}});
    testing::internal::CaptureStdout();
    // Marks how much was pushed before the undo, so the wait looks for a reload that comes after
    // it.
    const std::size_t mark = box.pushed().size();
    gtk_dialog_response(d, GZUM_HISTORY_UNDO);
    ASSERT_TRUE(wait_reloaded(box, mark));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(script.finished()) << script.failure();
    EXPECT_EQ(plan, (std::vector<std::string>{"Downgrade", "alpha", "1.1 \u2192 1.0"}))
        << testing::PrintToString(plan);
    // The real run carries neither --format json nor --dry-run, which tells it apart from the
    // planning call.
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " undo -- '2' 2>&1\n")) << out;
    EXPECT_EQ(box.installed_version("alpha"), "1.0");
    // With alpha back at 1.0, the catalogue's 1.1 is offered as an update again.
    EXPECT_EQ(names_of(view_parts(app->view_updates).rows()), (std::vector<std::string>{"alpha"}));

    gtk_menu_item_activate(GTK_MENU_ITEM(find_menu_item(app->menubar, "History")));
    const auto again = dialog_script::dialogs("Transaction History");
    ASSERT_EQ(again.size(), 1u);
    const auto rows =
        table(GTK_TREE_VIEW(first_of_type(GTK_WIDGET(again.front()), GTK_TYPE_TREE_VIEW)), 6);
    // The undo adds a row and removes none: transactions 1 and 2 stay, and 3 comes first.
    ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0][0], "3");
    EXPECT_TRUE(contains(rows[0][3], "undo")) << rows[0][3];
    EXPECT_EQ(rows[0][4], "complete");
    // No response is sent to this second window, so the test destroys it itself.
    gtk_widget_destroy(GTK_WIDGET(again.front()));
}

} // namespace
} // namespace zumtest
