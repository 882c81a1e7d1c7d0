// With "auto-update" on, the window starts the upgrade while it is built; the start-up
// refresh then finds a command running and is dropped, so the views stay "Loading..." until a
// refresh started afterwards has ended.
#include "gui/gui_fixture.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

class GuiAutoUpdate : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        // Without "refresh-all" a refresh would reload only the updates, but not the first.
        gui_box::write(gui_box::preferences_file(),
                       "[gzum]\nauto-update=TRUE\nrefresh-all=FALSE\n");
    }
    void TearDown() override { fs::remove(gui_box::preferences_file()); }

    std::vector<view_parts> views() const {
        return {view_parts(app->view_updates), view_parts(app->view_install),
                view_parts(app->view_installed)};
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiAutoUpdate, TheUpgradeComesFirstAndTheViewsWaitForARefresh) {
    // The upgrade is held until the idle refresh has come and gone.
    gated_pzum gate(box, "upgrade");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app = box.start();
    ASSERT_NE(app, nullptr);
    // Started while the window was built, before the idle refresh could run.
    EXPECT_EQ(app->busy, 1u);
    EXPECT_EQ(app->action, static_cast<uint32_t>(PZUM_ACTION_UPGRADE));
    const bool dropped = pump_until([&] { return seen(box.pushed(), "Refreshing catalogue..."); });
    EXPECT_EQ(app->action, static_cast<uint32_t>(PZUM_ACTION_UPGRADE));
    gate.open();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(wait_reloaded(box, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    // After "allowed", the upgrade is the only command; the refresh was dropped. No catalogue
    // is connected before the first refresh, so the window names nothing and pzum upgrades
    // whatever has an update.
    EXPECT_TRUE(contains(out, " upgrade 2>&1\n")) << out;
    EXPECT_FALSE(contains(out, " refresh")) << out;
    EXPECT_TRUE(contains(err, "Operation in progress\n")) << err;
    EXPECT_EQ(box.installed_version("alpha"), "1.1");
    EXPECT_TRUE(seen(box.pushed(), "Reloading all views..."))
        << testing::PrintToString(box.pushed());

    // The upgrade has ended and its views were reloaded, but the start-up is not over.
    EXPECT_EQ(gzum_app_is_starting_up(), 1u);
    for (const view_parts &v : views()) {
        EXPECT_TRUE(shown(v.loading));
        EXPECT_TRUE(v.all_rows().empty());
    }

    const std::size_t mark = box.pushed().size();
    gzum_app_refresh();
    ASSERT_EQ(app->busy, 1u);
    EXPECT_TRUE(shown(view_parts(app->view_install).loading));
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_EQ(gzum_app_is_starting_up(), 0u);
    // All three views come, even those a later refresh would leave alone.
    EXPECT_TRUE(seen(box.pushed_since(mark), "Reloading all views..."));
    std::vector<view_parts> after = views();
    for (const view_parts &v : after) EXPECT_FALSE(shown(v.loading));
    EXPECT_EQ(names_of(after[1].rows()), kAvailable);
    EXPECT_EQ(names_of(after[2].rows()), kInstalled);
    EXPECT_TRUE(after[0].all_rows().empty());
    EXPECT_NE(after[0].label("Everything is up to date!"), nullptr);
}

} // namespace
} // namespace zumtest
