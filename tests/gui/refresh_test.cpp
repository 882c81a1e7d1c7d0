// Catalogue refreshes after the first: with "refresh-all" off only the "Updates" view is
// reloaded, with it on every view; the first refresh always reloads all three.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

class GuiRefresh : public testing::Test {
  protected:
    // Both tests turn "refresh-all" off, and a file left behind would be loaded by the next window
    // to start.
    void TearDown() override { fs::remove(gui_box::preferences_file()); }

    // Starts a refresh and waits for its end; the status bar texts meanwhile.
    std::vector<std::string> refresh() {
        // Taken before the refresh starts, so that texts pushed earlier, such as those of the
        // start-up, are not returned.
        const std::size_t mark = box.pushed().size();
        gzum_app_refresh();
        // The refresh must count as busy as soon as the call returns. An ASSERT cannot be used in
        // a function that returns a value.
        EXPECT_EQ(app->busy, 1u);
        EXPECT_TRUE(wait_reloaded(box, mark));
        return box.pushed_since(mark);
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiRefresh, WithoutRefreshAllOnlyTheUpdatesAreReloaded) {
    box.standard_catalogue();
    app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    // Set only after start-up, whose own refresh has already filled the three views and gives the
    // stale lists compared below.
    g_object_set(app->prefs, "refresh-all", FALSE, nullptr);

    // Since start-up: a new package and an update in the catalogue, and an install done
    // behind the window's back.
    box.build({.name = "newcomer", .description = "Arrived later"});
    box.build({.name = "beta",
               .version = "2.0",
               .data = {{"/usr/bin/b-tool", "#b2\n", 0755}},
               .conf = {{"/etc/beta.conf", "colour=blue\n"}}});
    // The built packages reach the catalogue only through the index, so this has to follow both
    // builds and come before the refresh.
    box.index();
    const run_result other = box.run({"install", "mylibrary"});
    ASSERT_EQ(other.status, 0) << show(other);

    view_parts updates(app->view_updates), install(app->view_install),
        installed(app->view_installed);
    std::vector<std::string> pushed = refresh();
    EXPECT_TRUE(seen(pushed, "Reloading update view...")) << testing::PrintToString(pushed);
    EXPECT_FALSE(seen(pushed, "Reloading all views..."));
    EXPECT_EQ(sorted(name_versions_of(updates.rows())),
              (std::vector<std::string>{"alpha 1.1", "beta 2.0"}));
    // Neither "newcomer" nor the installation of "mylibrary" may show yet: the old lists are the
    // proof that these two views were left alone.
    EXPECT_EQ(names_of(install.rows()), kAvailable);
    EXPECT_EQ(names_of(installed.rows()), kInstalled);

    g_object_set(app->prefs, "refresh-all", TRUE, nullptr);
    pushed = refresh();
    EXPECT_TRUE(seen(pushed, "Reloading all views...")) << testing::PrintToString(pushed);
    EXPECT_FALSE(seen(pushed, "Reloading update view..."));
    // Now both changes appear at once: "newcomer" has arrived, and "mylibrary" has moved from this
    // list to the installed one.
    EXPECT_EQ(names_of(install.rows()),
              (std::vector<std::string>{"fileutils", "gamma-lib", "libzeta", "newcomer", "trio"}));
    EXPECT_EQ(names_of(installed.rows()),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "mylibrary"}));
    EXPECT_EQ(sorted(name_versions_of(updates.rows())),
              (std::vector<std::string>{"alpha 1.1", "beta 2.0"}));
}

TEST_F(GuiRefresh, TheFirstRefreshLoadsEveryViewWithoutRefreshAll) {
    // Written before the window starts, because the preferences are loaded from the file at that
    // point.
    gui_box::write(gui_box::preferences_file(), "[gzum]\nrefresh-all=FALSE\n");
    box.standard_catalogue();
    app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gboolean all = TRUE;
    g_object_get(app->prefs, "refresh-all", &all, nullptr);
    // Without this check the test could pass for the wrong reason: had the file been ignored, the
    // default TRUE would reload every view anyway.
    ASSERT_FALSE(all);

    EXPECT_TRUE(seen(box.pushed(), "Reloading all views..."))
        << testing::PrintToString(box.pushed());
    EXPECT_FALSE(seen(box.pushed(), "Reloading update view..."));
    EXPECT_EQ(names_of(view_parts(app->view_install).rows()), kAvailable);
    EXPECT_EQ(names_of(view_parts(app->view_installed).rows()), kInstalled);
    EXPECT_EQ(name_versions_of(view_parts(app->view_updates).rows()),
              std::vector<std::string>{"alpha 1.1"});
}

} // namespace
} // namespace zumtest
