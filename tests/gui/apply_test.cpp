// Ticking rows and pressing Apply: the real pzum installs or upgrades, the window streams
// its output and reloads every view.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// Compares whole texts, so a caller gives a status line in full, with its dots. For lines whose
// ending varies there is any_starts_with.
bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Stops at the first match, and an empty list gives false.
bool any_starts_with(const std::vector<std::string> &v, const std::string &prefix) {
    for (const std::string &s : v)
        if (s.starts_with(prefix)) return true;
    return false;
}

// Each test gets its own box and a freshly started window. A fatal failure in SetUp keeps the test
// body from running, so the tests use app without a null check of their own.
class GuiApply : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiApply, InstallsTheTickedPackages) {
    // The window opens on page 0, the updates, so the install page has to be brought up first.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    EXPECT_EQ(label_text(v.apply), "Install");
    EXPECT_TRUE(v.buttons_insensitive());
    ASSERT_TRUE(v.toggle("trio"));
    ASSERT_TRUE(v.toggle("gamma-lib"));
    // The ticks are reported in the order of the list, not of the clicks: trio was ticked first
    // but comes last.
    EXPECT_EQ(v.ticked(), (std::vector<std::string>{"gamma-lib 2.0", "trio 1.0"}));
    EXPECT_TRUE(v.buttons_sensitive());

    // Taken before the press, so that the wait below counts only texts pushed from here on. An
    // earlier "Views reloaded." could otherwise end it too soon.
    const std::size_t mark = box.pushed().size();
    testing::internal::CaptureStdout();
    gui_box::press(v.apply);
    // The second press is a fair trial only while the first command still runs, so the test stops
    // here if it does not.
    ASSERT_EQ(app->busy, 1u);
    // A second request while the first runs is dropped.
    testing::internal::CaptureStderr();
    gui_box::press(v.apply);
    const std::string dropped = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(dropped, "Operation in progress\n")) << dropped;
    // Both conditions matter: busy falling to 0 says the command is over, the text says the lists
    // have been filled again, which the row checks below rely on.
    ASSERT_TRUE(pump_until([&] {
        const auto since = box.pushed_since(mark);
        return app->busy == 0 && has(since, "Views reloaded.");
    }));
    const std::string out = testing::internal::GetCapturedStdout();
    // Names go in reverse order of the list, each quoted for the shell, errors joined in.
    EXPECT_TRUE(
        contains(out, std::string("calling ") + PZUM_EXE + " install -- 'trio' 'gamma-lib' 2>&1\n"))
        << out;

    EXPECT_EQ(box.installed_names(),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma-lib", "trio"}));
    EXPECT_EQ(box.content("/usr/lib/gamma.txt"), "g\n");
    const std::vector<std::string> pushed = box.pushed_since(mark);
    EXPECT_TRUE(has(pushed, "Reloading all views...")) << pushed.size();
    EXPECT_TRUE(any_starts_with(pushed, "pzum:")) << "no status line of pzum on the status bar";
    // Each status text has to be a single line, whereas the output pane keeps the line ends.
    for (const std::string &s : pushed) EXPECT_EQ(s.find('\n'), std::string::npos) << s;
    // The output pane holds the command's lines, status lines included.
    const std::string pane = box.output();
    EXPECT_TRUE(contains(pane, "pzum: installed gamma-lib 2.0\n")) << pane;
    EXPECT_TRUE(contains(pane, "pzum: installed trio 1.0\n")) << pane;

    // Of the five packages on offer, the two installed have left this list and joined the
    // installed one.
    EXPECT_EQ(names_of(v.rows()), (std::vector<std::string>{"fileutils", "libzeta", "mylibrary"}));
    EXPECT_EQ(names_of(view_parts(app->view_installed).rows()),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma-lib", "trio"}));
    EXPECT_TRUE(v.buttons_insensitive());
}

TEST_F(GuiApply, UpdatesComeUpTickedAndUpgrade) {
    view_parts v(app->view_updates);
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(app->notebook)), 0);
    // Nothing was toggled before this: the tick on alpha was set by the window itself.
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"alpha 1.1"});
    EXPECT_EQ(label_text(v.apply), "Update");
    EXPECT_TRUE(v.buttons_sensitive());
    EXPECT_FALSE(shown(v.search));
    EXPECT_FALSE(shown(v.old_versions));
    EXPECT_TRUE(shown(GTK_WIDGET(v.tree)));

    testing::internal::CaptureStdout();
    // Hands back the status texts pushed meanwhile, so this test keeps no mark.
    const std::vector<std::string> pushed = box.press_and_wait(v.apply);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " upgrade -- 'alpha' 2>&1\n"))
        << out;
    EXPECT_EQ(box.installed_version("alpha"), "1.1");
    EXPECT_EQ(box.content("/usr/bin/alpha"), "#alpha 1.1\n");
    EXPECT_TRUE(has(pushed, "Reloading all views..."));

    EXPECT_TRUE(v.all_rows().empty());
    // With no update left, this label takes the place of the list and of both buttons.
    GtkWidget *done = v.label("Everything is up to date!");
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(shown(done));
    EXPECT_FALSE(shown(GTK_WIDGET(v.tree)));
    EXPECT_FALSE(shown(v.apply));
    EXPECT_FALSE(shown(v.cancel));
}

TEST_F(GuiApply, AnOldVersionIsChosenAloneAndInstalled) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.old_versions), TRUE);
    // Sorted before comparing, so the order of the rows is not part of this check.
    ASSERT_TRUE(pump_until([&] { return sorted(name_versions_of(v.rows())) == kOldVersions; }))
        << testing::PrintToString(name_versions_of(v.rows()));
    // The switch is one preference, shown by every view.
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(view_parts(app->view_installed).old_versions)));

    // With old versions shown, a new tick replaces the previous one, even across packages: libzeta
    // 2.0 gives way to gamma-lib, which gives way to libzeta 1.0. Toggling that row again leaves
    // nothing ticked. The version argument tells apart rows of the same name.
    ASSERT_TRUE(v.toggle("libzeta", "2.0"));
    ASSERT_TRUE(v.toggle("gamma-lib"));
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"gamma-lib 2.0"});
    ASSERT_TRUE(v.toggle("libzeta", "1.0"));
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"libzeta 1.0"});
    ASSERT_TRUE(v.toggle("libzeta", "1.0"));
    EXPECT_TRUE(v.ticked().empty());
    EXPECT_TRUE(v.buttons_insensitive());
    // The middle version is chosen, so an install that simply took the oldest or the newest would
    // be noticed.
    ASSERT_TRUE(v.toggle("libzeta", "1.5"));
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"libzeta 1.5"});

    testing::internal::CaptureStdout();
    box.press_and_wait(v.apply);
    const std::string out = testing::internal::GetCapturedStdout();
    // The version ticked, not the newest, is what gets installed.
    EXPECT_EQ(box.installed_version("libzeta"), "1.5") << out << box.output();
    // The installed file has to carry the chosen version as well, not just the package record.
    EXPECT_EQ(box.content("/usr/lib/zeta.txt"), "zeta 1.5\n");
    EXPECT_TRUE(contains(out, "-o version=")) << out;
}

TEST_F(GuiApply, SelectAllCancelAndTheButtons) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install), installed(app->view_installed);
    gzum_app_select_all(app);
    // Selecting all works on the page in front, hence the switch to page 1 above.
    EXPECT_EQ(v.ticked().size(), kAvailable.size());
    EXPECT_TRUE(v.buttons_sensitive());
    // Only the current page.
    EXPECT_TRUE(installed.ticked().empty());

    // Unticking every row by hand leaves nothing to apply.
    for (const std::string &name : kAvailable) ASSERT_TRUE(v.toggle(name));
    EXPECT_TRUE(v.ticked().empty());
    EXPECT_TRUE(v.buttons_insensitive());

    // Cancel unticks rows the search hides, too.
    gzum_app_select_all(app);
    gtk_entry_set_text(GTK_ENTRY(v.search), "zeta");
    // Wait until the search has narrowed the list to one row. Pressing Cancel sooner would not
    // show that hidden ticks are cleared.
    ASSERT_TRUE(
        pump_until([&] { return names_of(v.rows()) == std::vector<std::string>{"libzeta"}; }));
    gui_box::press(v.cancel);
    EXPECT_TRUE(v.ticked().empty());
    EXPECT_TRUE(v.buttons_insensitive());

    // The same end state has to be reached through gzum_app_unselect_all as through the Cancel
    // button.
    gzum_app_select_all(app);
    gzum_app_unselect_all(app);
    EXPECT_TRUE(v.ticked().empty());
    EXPECT_TRUE(v.buttons_insensitive());
}

} // namespace
} // namespace zumtest
