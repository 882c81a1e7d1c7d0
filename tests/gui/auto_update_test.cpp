// With "auto-update" on, the window changes nothing by itself: once the start-up refresh has
// loaded the views, the updates it found are offered for confirmation, and only a confirmed
// offer runs the upgrade.
#include "gui/dialog_script.h"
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

    // Starts the window with the offer answered by response; what the offer said.
    std::string start_answering(int response) {
        std::string offer;
        dialog_script script(
            {{"Confirm Changes",
              read_then_respond([&](GtkDialog *d) { offer = dialog_text(d); }, response)}});
        app = box.start();
        EXPECT_NE(app, nullptr);
        if (!app) return offer;
        // Nothing runs while the window is built: the refresh comes first.
        EXPECT_EQ(app->busy, 0u);
        EXPECT_TRUE(pump_until([&] { return script.finished() || !script.failure().empty(); }));
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_TRUE(pump_until([&] { return app->busy == 0; }));
        return offer;
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiAutoUpdate, NothingChangesUnaskedAndTheViewsLoad) {
    testing::internal::CaptureStdout();
    const std::string offer = start_answering(GTK_RESPONSE_CANCEL);
    ASSERT_NE(app, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(offer, "alpha 1.1")) << offer;
    // Declined: no upgrade was run and alpha is as it was.
    EXPECT_FALSE(contains(out, " upgrade")) << out;
    EXPECT_EQ(box.installed_version("alpha"), "1.0");
    // The start-up is over and every view shows its packages.
    EXPECT_EQ(gzum_app_is_starting_up(), 0u);
    view_parts updates(app->view_updates), install(app->view_install),
        installed(app->view_installed);
    for (const view_parts *v : {&updates, &install, &installed}) EXPECT_FALSE(shown(v->loading));
    EXPECT_EQ(names_of(updates.rows()), (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(names_of(install.rows()), kAvailable);
    EXPECT_EQ(names_of(installed.rows()), kInstalled);
}

TEST_F(GuiAutoUpdate, AConfirmedOfferUpgrades) {
    testing::internal::CaptureStdout();
    start_answering(GTK_RESPONSE_ACCEPT);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(
        pump_until([&] { return app->busy == 0 && seen(box.pushed(), "Views reloaded."); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, " upgrade -- 'alpha' 2>&1\n")) << out;
    EXPECT_EQ(box.installed_version("alpha"), "1.1");
    EXPECT_NE(view_parts(app->view_updates).label("Everything is up to date!"), nullptr);
}

} // namespace
} // namespace zumtest
