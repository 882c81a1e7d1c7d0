// Closing the window while a command runs: the window waits for the command to end, so the
// change is complete when it is gone, and the engine is released with it.
#include <signal.h>

#include <cerrno>

#include "gui/gui_fixture.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

// The window of this process, built without the box's status bar recorder: the test destroys
// it, and nothing of it may be touched afterwards.
GzumApp *open_window() {
    GzumApp *app = gzum_app_get();
    if (!app) return nullptr;
    g_object_unref(app);
    const bool started =
        pump_until([&] { return gzum_app_is_starting_up() == 0 && app->busy == 0; });
    return started ? app : nullptr;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// How the window is closed.
struct close_case {
    const char *what;
    std::function<void(GzumApp *)> close;
};

void PrintTo(const close_case &c, std::ostream *os) {
    *os << c.what;
}

// One window per process: each way of closing is a test of its own.
class GuiClose : public testing::TestWithParam<close_case> {};

TEST_P(GuiClose, WhileACommandRunsWaitsForItAndReleasesTheEngine) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = open_window();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(zum, nullptr);
    GzumApp *watch = app;
    g_object_add_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));

    gated_pzum gate(box, "install");
    view_parts v(app->view_install);
    ASSERT_TRUE(v.toggle("trio"));
    ASSERT_TRUE(v.toggle("gamma-lib"));
    gui_box::press(v.apply);
    ASSERT_EQ(app->busy, 1u);
    // The command is under way but has changed nothing yet.
    ASSERT_TRUE(pump_until([&] { return gate.held() > 0; }));
    const pid_t held = gate.held();
    EXPECT_TRUE(alive(held));
    EXPECT_FALSE(box.installed("trio"));

    gate.open();
    GetParam().close(app);
    // Gone only after the command had ended: the install is whole and nothing of it runs.
    EXPECT_EQ(watch, nullptr) << "the window is still there";
    EXPECT_EQ(gzum_app_peek(), nullptr);
    EXPECT_FALSE(alive(held));
    EXPECT_EQ(box.installed_names(),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma-lib", "trio"}));
    EXPECT_EQ(box.content("/usr/lib/gamma.txt"), "g\n");
    // The engine and the catalogue went with the window.
    EXPECT_EQ(zum, nullptr);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    if (watch) g_object_remove_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GuiClose,
    testing::Values(close_case{"menu",
                               [](GzumApp *app) {
                                   GtkWidget *close = find_menu_item(app->menubar, "Close");
                                   ASSERT_NE(close, nullptr);
                                   gtk_menu_item_activate(GTK_MENU_ITEM(close));
                               }},
                    close_case{"ctrl_q",
                               [](GzumApp *app) {
                                   EXPECT_TRUE(
                                       send_key(GTK_WIDGET(app), GDK_KEY_q, GDK_CONTROL_MASK));
                               }}),
    [](const testing::TestParamInfo<close_case> &info) { return std::string(info.param.what); });

} // namespace
} // namespace zumtest
