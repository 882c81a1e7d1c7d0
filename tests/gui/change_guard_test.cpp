// Every change the window offers waits for the running command and for the rights to make
// it: the history's Undo, a row's Remove and Hold, the removals of the Actions menu and the
// Install of an opened package file are insensitive meanwhile, and one asked for anyway is
// refused.
#include <map>

#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-change.h"
#include "gui/gzum-history-window.h"
#include "gui/gzum-openfile.h"
#include "gui/gzum-package-menu.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

using offers = std::map<std::string, bool>;

// Whether each change offered outside the package views could be pressed now; file is a
// package file opened for its details.
offers change_offers(GzumApp *app, const std::string &file) {
    offers out;
    for (const char *label : {"Remove Ticked Packages", "Remove Unneeded Dependencies"})
        if (GtkWidget *mi = find_menu_item(app->menubar, label))
            out[label] = gtk_widget_get_sensitive(mi);

    GtkWidget *history = gzum_history_window_show(GTK_WINDOW(app));
    auto *list = GTK_TREE_VIEW(first_of_type(history, GTK_TYPE_TREE_VIEW));
    GtkTreePath *first = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), first);
    gtk_tree_path_free(first);
    if (!gzum_history_window_chosen(history).empty())
        out["Undo"] = gtk_widget_get_sensitive(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(history), GZUM_HISTORY_UNDO));
    gtk_widget_destroy(history);

    zuk_info alpha{};
    alpha.name = const_cast<char *>("alpha");
    GtkWidget *menu = gzum_package_menu_new(GTK_WINDOW(app), &alpha, TRUE);
    for (GtkWidget *item : descendants_of_type(menu, GTK_TYPE_MENU_ITEM))
        out["menu " + label_text(item)] = gtk_widget_get_sensitive(item);
    gtk_widget_destroy(menu);

    dialog_script script({{"Open File",
                           [file](GtkDialog *d) {
                               if (!enter_file(d, file)) return false;
                               gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                               return true;
                           }},
                          {"Package Details", [&out](GtkDialog *d) {
                               for (const auto &[label, id] : dialog_buttons(d))
                                   if (label == "Install")
                                       out["Install file"] = gtk_widget_get_sensitive(
                                           gtk_dialog_get_widget_for_response(d, id));
                               gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                               return true;
                           }}});
    gzum_app_view_file(app);
    EXPECT_TRUE(script.finished()) << script.failure();
    return out;
}

offers all(bool on) {
    offers out;
    for (const char *k : {"Remove Ticked Packages", "Remove Unneeded Dependencies", "Undo",
                          "menu Details", "menu Remove", "menu Hold", "Install file"})
        out[k] = on;
    // Details only look.
    out["menu Details"] = true;
    return out;
}

TEST(GuiChangeGuard, ChangesWaitForTheRunningCommand) {
    gui_box box;
    box.standard_catalogue();
    box.build(
        {.name = "solo", .data = {{"/usr/bin/solo", "#solo\n", 0755}}, .description = "Alone"},
        box.tmp().file("solo.zuk"));
    const std::string file = box.tmp().file("solo.zuk");
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    stdin_from_null no_terminal;
    // Made first: its shell takes a one-digit descriptor for the gate.
    gated_pzum gate(box, "install");
    EXPECT_EQ(change_offers(app, file), all(true));

    view_parts install(app->view_install);
    ASSERT_TRUE(install.toggle("gamma-lib"));
    const std::size_t mark = box.pushed().size();
    gui_box::press(install.apply);
    ASSERT_EQ(app->busy, 1u);
    ASSERT_TRUE(pump_until([&] { return gate.held() > 0; }));
    EXPECT_EQ(change_offers(app, file), all(false));

    // Asked for anyway (as a stale button would), an undo is refused and said.
    zuk_info id{};
    id.name = const_cast<char *>("1");
    GList one = {&id, nullptr, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gzum_change_start(PZUM_ACTION_UNDO, &one, GZUM_CHANGE_BY_USER));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Operation in progress\n");

    gate.open();
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_TRUE(box.installed("gamma-lib"));
    EXPECT_EQ(change_offers(app, file), all(true));
}

TEST(GuiChangeGuard, ChangesAreOffWithoutRights) {
    gui_box box;
    box.standard_catalogue();
    box.build(
        {.name = "solo", .data = {{"/usr/bin/solo", "#solo\n", 0755}}, .description = "Alone"},
        box.tmp().file("solo.zuk"));
    const run_result refreshed = box.run({"refresh"});
    ASSERT_EQ(refreshed.status, 0) << show(refreshed);
    ::setenv("GZUM_PZUM", pzum_as_nobody(box).c_str(), 1);
    testing::internal::CaptureStderr();
    GzumApp *app = box.start_and_wait();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(change_offers(app, box.tmp().file("solo.zuk")), all(false));
    ::setenv("GZUM_PZUM", PZUM_EXE, 1);
}

} // namespace
} // namespace zumtest
