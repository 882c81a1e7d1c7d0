// The catalogue read again after a refresh, which the window does away from its main loop:
// the views show the new catalogue, the status bar says what it said before in the same
// order, no command starts meanwhile, and closing the window during the read is safe.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

TEST(GuiRefreshRead, TheViewsShowTheNewCatalogueAfterTheRead) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    g_object_set(app->prefs, "refresh-all", TRUE, nullptr);
    box.build({.name = "newcomer", .description = "Arrived later"});
    box.index();

    const std::size_t mark = box.pushed().size();
    gzum_app_refresh();
    ASSERT_EQ(app->busy, 1u);
    // Once pzum has ended the window stays busy until the views are loaded again: a request
    // meanwhile is dropped.
    ASSERT_TRUE(pump_until([&] { return app->pipe == nullptr; }));
    if (app->busy == 1) {
        EXPECT_EQ(pzum_execute(PZUM_ACTION_CLEANUP, nullptr), -1);
        EXPECT_EQ(app->pipe, nullptr);
    }
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_EQ(box.pushed_since(mark),
              (std::vector<std::string>{"Refreshing catalogue...", "pzum: refreshing the catalogue",
                                        "pzum: catalogue refreshed", "Reloading all views...",
                                        "Views reloaded."}));
    EXPECT_EQ(names_of(view_parts(app->view_install).rows()),
              (std::vector<std::string>{"fileutils", "gamma-lib", "libzeta", "mylibrary",
                                        "newcomer", "trio"}));
    EXPECT_EQ(name_versions_of(view_parts(app->view_updates).rows()),
              std::vector<std::string>{"alpha 1.1"});
    // The engine's globals are the session's new connection and cache.
    EXPECT_NE(zuc, nullptr);
    EXPECT_EQ(zuc, zum_session_connection(shell_session()));
    EXPECT_NE(zuc_cache, nullptr);
    EXPECT_EQ(zuc_cache, zum_session_cache(shell_session()));
}

TEST(GuiRefreshRead, ClosingTheWindowDuringTheReadReleasesTheEngine) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = gzum_app_get();
    ASSERT_NE(app, nullptr);
    g_object_unref(app);
    ASSERT_TRUE(pump_until([&] { return gzum_app_is_starting_up() == 0 && app->busy == 0; }));
    GzumApp *watch = app;
    g_object_add_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));

    gzum_app_refresh();
    // pzum has ended; the catalogue is being read or about to be put in place.
    ASSERT_TRUE(pump_until([&] { return app->pipe == nullptr; }));
    gtk_widget_destroy(GTK_WIDGET(app));
    EXPECT_EQ(watch, nullptr) << "the window is still there";
    EXPECT_EQ(gzum_app_peek(), nullptr);
    EXPECT_EQ(zum, nullptr);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    // Nothing of the read is left to run.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    if (watch) g_object_remove_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));
}

} // namespace
} // namespace zumtest
