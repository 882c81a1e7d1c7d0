// With "auto-update" on, the window changes nothing by itself: once the start-up refresh has
// loaded the views, the updates it found are offered in the plan of the upgrade, the one
// dialog asked, and only an applied plan runs the upgrade.
#include <set>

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
        box.answer_plans(false);
        dialog_script script(
            {{"Planned Changes",
              read_then_respond(
                  [&](GtkDialog *d) { offer = dialog_text(d) + "\n" + join(plan_cells(d)); },
                  response)}});
        // Every dialog that shows while the window starts, by title.
        const guint watch = g_timeout_add(
            5,
            +[](gpointer seen) -> gboolean {
                for (GtkDialog *d : dialog_script::dialogs()) {
                    const char *t = gtk_window_get_title(GTK_WINDOW(d));
                    static_cast<std::set<std::string> *>(seen)->insert(t ? t : "");
                }
                return G_SOURCE_CONTINUE;
            },
            &titles);
        app = box.start();
        EXPECT_NE(app, nullptr);
        if (!app) {
            g_source_remove(watch);
            return offer;
        }
        // Nothing runs while the window is built: the refresh comes first.
        EXPECT_EQ(app->busy, 0u);
        EXPECT_TRUE(pump_until([&] { return script.finished() || !script.failure().empty(); }));
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_TRUE(pump_until([&] { return app->busy == 0; }));
        g_source_remove(watch);
        // The plan is the question; nothing else is asked.
        EXPECT_EQ(titles, std::set<std::string>{"Planned Changes"});
        return offer;
    }
    // The cells of the plan's list, row by row.
    static std::vector<std::string> plan_cells(GtkDialog *d) {
        std::vector<std::string> out;
        auto *tree = GTK_TREE_VIEW(first_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW));
        if (!tree) return out;
        GtkTreeModel *m = gtk_tree_view_get_model(tree);
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
             ok = gtk_tree_model_iter_next(m, &it)) {
            char *c[3] = {};
            gtk_tree_model_get(m, &it, 0, &c[0], 1, &c[1], 2, &c[2], -1);
            out.push_back(std::string(c[0] ? c[0] : "") + " " + (c[1] ? c[1] : "") + " " +
                          (c[2] ? c[2] : ""));
            for (char *x : c) g_free(x);
        }
        return out;
    }
    static std::string join(const std::vector<std::string> &lines) {
        std::string out;
        for (const std::string &l : lines) out += l + "\n";
        return out;
    }
    std::set<std::string> titles;
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiAutoUpdate, NothingChangesUnaskedAndTheViewsLoad) {
    testing::internal::CaptureStdout();
    const std::string offer = start_answering(GTK_RESPONSE_CANCEL);
    ASSERT_NE(app, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(offer, "Updates are available for these packages:")) << offer;
    EXPECT_TRUE(contains(offer, "Upgrade alpha 1.0 \u2192 1.1\n")) << offer;
    // Declined: only the plan was asked for, no upgrade was run and alpha is as it was.
    EXPECT_TRUE(contains(out, " --format json --dry-run upgrade -- 'alpha'\n")) << out;
    EXPECT_FALSE(contains(out, " upgrade -- 'alpha' 2>&1")) << out;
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
    start_answering(GTK_RESPONSE_APPLY);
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
