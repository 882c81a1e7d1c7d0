// The plan shown before a change: read from the real pzum's dry run, shown in a dialog, and
// only Apply lets the change itself run.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-cmdline.h"
#include "gui/gzum-json.h"
#include "gui/gzum-plan.h"

namespace zumtest {
namespace {

// The rows of the plan dialog's list: change, package, version, why.
std::vector<std::string> plan_rows(GtkDialog *d) {
    std::vector<std::string> out;
    // A dialog without a list gives no rows, so a comparison with the expected rows fails instead
    // of the test crashing.
    auto *tree = GTK_TREE_VIEW(first_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW));
    if (!tree) return out;
    GtkTreeModel *m = gtk_tree_view_get_model(tree);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        // gtk_tree_model_get hands out a copy of each string, or null for an unset cell. The loop
        // below turns null into empty text and frees each copy once it is joined.
        char *c[4] = {};
        gtk_tree_model_get(m, &it, 0, &c[0], 1, &c[1], 2, &c[2], 3, &c[3], -1);
        std::string line;
        for (char *s : c) {
            line += (line.empty() ? "" : " | ") + std::string(s ? s : "");
            g_free(s);
        }
        out.push_back(line);
    }
    return out;
}

// Adds two packages to the standard catalogue before the window starts: omega, which brings
// gamma-lib along, and stray, whose dependency no package provides. Each test then ticks packages,
// presses Apply and answers the plan dialog through its own dialog_script.
class GuiPlan : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        box.build({.name = "omega",
                   .depends = {"gamma-lib"},
                   .data = {{"/usr/bin/omega", "#o\n"}},
                   .description = "Last letter"});
        box.build({.name = "stray", .depends = {"nowhere"}, .description = "Needs nothing real"});
        // The index has to be rebuilt after the last build and before the start, or the window
        // would load a catalogue without omega and stray.
        box.index();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        box.answer_plans(false);
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiPlan, InstallShowsWhatComesAlongAndBackChangesNothing) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.toggle("omega"));

    // The script's callbacks write into these by reference while the dialog is open, so they are
    // declared before the script and outlive it.
    std::vector<std::string> rows;
    std::vector<std::pair<std::string, int>> buttons;
    std::string text, why_not;
    const std::string shot = std::string(GZUM_TEST_OUTPUT) + "/plan-dialog.png";
    dialog_script script({{"Planned Changes", screenshot_then(shot, why_not,
                                                              read_then_respond(
                                                                  [&](GtkDialog *d) {
                                                                      rows = plan_rows(d);
                                                                      buttons = dialog_buttons(d);
                                                                      text = dialog_text(d);
                                                                  },
                                                                  GTK_RESPONSE_CANCEL))}});
    testing::internal::CaptureStdout();
    // A plain press, not press_and_wait: Back starts no change, so there is no reload to wait for.
    gui_box::press(v.apply);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(script.finished()) << script.failure();
    EXPECT_EQ(why_not, "");
    // Only omega was ticked; gamma-lib is in the plan because omega depends on it, and its last
    // column names the package that needs it.
    EXPECT_EQ(rows, (std::vector<std::string>{"Install | omega | 1.0 | requested",
                                              "Install | gamma-lib | 2.0 | needed by omega"}))
        << testing::PrintToString(rows);
    // Ordered by response: Apply is -10, Back -6.
    EXPECT_EQ(buttons, (std::vector<std::pair<std::string, int>>{{"Apply", GTK_RESPONSE_APPLY},
                                                                 {"Back", GTK_RESPONSE_CANCEL}}));
    EXPECT_TRUE(contains(text, "Download: ")) << text;
    // The plan is the change's own command line with a dry run in JSON; Back runs nothing.
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE +
                                  " --format json --dry-run install -- 'omega'\n"))
        << out;
    // The dry run's line does not match this text, because there the options stand between the
    // program and "install". Only the real command would.
    EXPECT_FALSE(contains(out, std::string("calling ") + PZUM_EXE + " install")) << out;
    EXPECT_EQ(app->busy, 0u);
    EXPECT_EQ(box.installed_names(), kInstalled);
    // The tick outlives Back, so the second press below makes the same request without another
    // toggle.
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"omega 1.0"});

    // Apply runs the same request for real.
    dialog_script again({{"Planned Changes", respond(GTK_RESPONSE_APPLY)}});
    testing::internal::CaptureStdout();
    box.press_and_wait(v.apply);
    const std::string out2 = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(again.finished()) << again.failure();
    // The real command has neither the JSON option nor the dry run, and it ends in 2>&1, which the
    // plan's command above lacks.
    EXPECT_TRUE(contains(out2, std::string("calling ") + PZUM_EXE + " install -- 'omega' 2>&1\n"))
        << out2;
    EXPECT_EQ(box.installed_version("omega"), "1.0");
    EXPECT_EQ(box.installed_version("gamma-lib"), "2.0");
}

TEST_F(GuiPlan, AnUpgradeShowsOldAndNewVersionAndTheKeptConfiguration) {
    // beta 2.0 ships a new configuration file; the one on the system was edited.
    box.put("/etc/beta.conf", "colour=green\n");
    box.build({.name = "beta",
               .version = "2.0",
               .data = {{"/usr/bin/b-tool", "#b2\n", 0755}},
               .conf = {{"/etc/beta.conf", "colour=red\n"}},
               .description = "Second letter tools"});
    box.index();
    // The mark is taken before the refresh, so the wait counts only what is pushed after it and
    // not the load at the start.
    const std::size_t mark = box.pushed().size();
    gzum_app_refresh();
    ASSERT_TRUE(wait_reloaded(box, mark));
    view_parts v(app->view_updates);
    // Nothing is toggled here: the updates come up ticked, and the Apply below relies on that to
    // request both.
    ASSERT_EQ(sorted(v.ticked()), (std::vector<std::string>{"alpha 1.1", "beta 2.0"}));

    std::vector<std::string> rows;
    std::string text;
    dialog_script script({{"Planned Changes", read_then_respond(
                                                  [&](GtkDialog *d) {
                                                      rows = plan_rows(d);
                                                      text = dialog_text(d);
                                                  },
                                                  GTK_RESPONSE_APPLY)}});
    box.press_and_wait(v.apply);
    EXPECT_TRUE(script.finished()) << script.failure();
    // Sorted, since the order of two requested packages is not what is tested. The version cell
    // holds both versions with an arrow between them, 1.0 to 1.1 for alpha.
    EXPECT_EQ(sorted(rows),
              (std::vector<std::string>{"Upgrade | alpha | 1.0 \u2192 1.1 | requested",
                                        "Upgrade | beta | 1.0 \u2192 2.0 | requested"}))
        << testing::PrintToString(rows);
    // The dialog must name the file the new configuration goes to and its package, since the
    // edited /etc/beta.conf stays in place, as the last check confirms.
    EXPECT_TRUE(contains(text, "/etc/beta.conf.zum-new (beta)")) << text;
    EXPECT_EQ(box.installed_version("beta"), "2.0");
    EXPECT_EQ(box.content("/etc/beta.conf"), "colour=green\n");
}

TEST_F(GuiPlan, AChangeThatCannotBePlannedOffersOnlyBack) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.toggle("stray"));
    std::vector<std::pair<std::string, int>> buttons;
    std::string text;
    dialog_script script({{"Planned Changes", read_then_respond(
                                                  [&](GtkDialog *d) {
                                                      buttons = dialog_buttons(d);
                                                      text = dialog_text(d);
                                                  },
                                                  GTK_RESPONSE_CANCEL)}});
    testing::internal::CaptureStdout();
    gui_box::press(v.apply);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(script.finished()) << script.failure();
    // With no Apply button there is no way from this dialog to the real command. The text must
    // still name the dependency that was not found.
    EXPECT_EQ(buttons, (std::vector<std::pair<std::string, int>>{{"Back", GTK_RESPONSE_CANCEL}}));
    EXPECT_TRUE(contains(text, "nowhere")) << text;
    EXPECT_FALSE(contains(out, std::string("calling ") + PZUM_EXE + " install")) << out;
    EXPECT_EQ(app->busy, 0u);
    EXPECT_EQ(box.installed_names(), kInstalled);
}

// What the dialog lists is what pzum's summary says, held updates included.
TEST(GuiPlanReading, TheSummaryOfPzumIsReadWhole) {
    gui_box box;
    box.standard_catalogue();
    box.put("/etc/beta.conf", "colour=green\n");
    box.build({.name = "beta",
               .version = "2.0",
               .conf = {{"/etc/beta.conf", "colour=red\n"}},
               .description = "Second letter tools"});
    box.index();
    // beta 2.0 was indexed after the standard catalogue was set up, so pzum has to refresh before
    // its dry run can offer it.
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    // alpha 1.0 has an update to 1.1. The hold moves it out of the plan's entries and into
    // held_back, which leaves beta as the only entry.
    ASSERT_EQ(box.run({"hold", "alpha"}).status, 0);
    const run_result r = box.run({"--format", "json", "--dry-run", "upgrade"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = gz::json_document_in(r.out);
    ASSERT_TRUE(doc) << r.out;
    const auto plan = gz::plan_from_json(*doc);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->request, "upgrade");
    // The size is asserted before entry 0 is read, so a wrong count ends the test instead of
    // reading past the end. The same goes for the two lists below.
    ASSERT_EQ(plan->entries.size(), 1u);
    EXPECT_EQ(plan->entries[0].action, "upgrade");
    EXPECT_EQ(plan->entries[0].name, "beta");
    EXPECT_EQ(plan->entries[0].old_version, "1.0");
    EXPECT_EQ(plan->entries[0].new_version, "2.0");
    ASSERT_EQ(plan->conf_new.size(), 1u);
    EXPECT_EQ(plan->conf_new[0].path, "/etc/beta.conf");
    EXPECT_EQ(plan->conf_new[0].new_version_path, "/etc/beta.conf.zum-new");
    ASSERT_EQ(plan->held_back.size(), 1u);
    EXPECT_EQ(plan->held_back[0].name, "alpha");
    EXPECT_EQ(plan->held_back[0].new_version, "1.1");
    // Only the presence of a reason is checked, so pzum may change its wording.
    EXPECT_FALSE(plan->held_back[0].reason.empty());
}

// plan_command puts the options right after the program word, keeps the rest with its quoting, so
// 'a b' stays one argument, and drops the trailing 2>&1. Without the redirection, error output
// stays out of the JSON that is to be parsed.
TEST(GuiPlanReading, ThePlanCommandIsTheChangeWithADryRun) {
    const std::string program = gz::program_word();
    EXPECT_EQ(gz::plan_command(program + " remove -- 'a b' 2>&1"),
              program + " --format json --dry-run remove -- 'a b'");
    EXPECT_EQ(gz::plan_command(program + " autoremove 2>&1"),
              program + " --format json --dry-run autoremove");
    // A document that breaks off gives no value at all, not the part read so far.
    EXPECT_FALSE(gz::json_parse("{\"a\": [1, 2"));
    const auto v = gz::json_parse(R"({"s": "caf\u00e9 \"x\"", "n": -12, "b": true, "z": null})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["s"].str(), "caf\xc3\xa9 \"x\"");
    EXPECT_EQ((*v)["n"].number(), -12);
    EXPECT_TRUE((*v)["b"].boolean());
    EXPECT_TRUE((*v)["z"].is_null());
    // A key that is absent reads as null, just like "z", so a lookup needs no check first but
    // cannot tell the two apart.
    EXPECT_TRUE((*v)["missing"].is_null());
}

} // namespace
} // namespace zumtest
