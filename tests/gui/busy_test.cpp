// While a command runs, nothing can start another: "Apply" and the changing menu items are
// insensitive, and the ticks made meanwhile are still there when the views have reloaded.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

TEST(GuiBusy, ActionsWaitForTheRunningCommandAndTicksStay) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    stdin_from_null no_terminal;
    gated_pzum gate(box, "install");

    view_parts install(app->view_install);
    ASSERT_TRUE(install.toggle("gamma-lib"));
    const std::size_t mark = box.pushed().size();
    gui_box::press(install.apply);
    ASSERT_EQ(app->busy, 1u);
    ASSERT_TRUE(pump_until([&] { return gate.held() > 0; }));

    // A second request is not to be made: the ticks may, and they stay.
    ASSERT_TRUE(install.toggle("fileutils"));
    EXPECT_FALSE(gtk_widget_get_sensitive(install.apply));
    for (const char *item : {"Cleanup", "Refresh"}) {
        GtkWidget *mi = find_menu_item(app->menubar, item);
        ASSERT_NE(mi, nullptr) << item;
        EXPECT_FALSE(gtk_widget_get_sensitive(mi)) << item;
    }

    gate.open();
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_TRUE(box.installed("gamma-lib"));
    view_parts after(app->view_install);
    EXPECT_EQ(after.ticked(), (std::vector<std::string>{"fileutils 1.0"}));
    EXPECT_TRUE(gtk_widget_get_sensitive(after.apply));
    for (const char *item : {"Cleanup", "Refresh"})
        EXPECT_TRUE(gtk_widget_get_sensitive(find_menu_item(app->menubar, item))) << item;
}

} // namespace
} // namespace zumtest
