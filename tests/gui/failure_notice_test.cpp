// A command that fails, or a package file that cannot be used, is said in the window: an
// info bar with one line saying what failed and the output behind "Details"; "Views
// reloaded." is said only after a command that worked.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-command-outcome.h"
#include "gui/gzum-failure-bar.h"
#include "gui/gzum-openfile.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

// The shown error bar of the window: its line and the text behind its expander.
struct notice {
    bool shown = false;
    std::string line;
    std::string expander;
    std::string details;
};

notice error_notice(GzumApp *app) {
    notice n;
    for (GtkWidget *bar : descendants_of_type(GTK_WIDGET(app), GTK_TYPE_INFO_BAR)) {
        if (!zumtest::shown(bar) ||
            gtk_info_bar_get_message_type(GTK_INFO_BAR(bar)) != GTK_MESSAGE_ERROR)
            continue;
        n.shown = true;
        for (GtkWidget *l : descendants_of_type(bar, GTK_TYPE_LABEL)) {
            if (inside_button(l)) continue;
            GtkWidget *parent = gtk_widget_get_parent(l);
            if (GTK_IS_EXPANDER(parent))
                n.expander = label_text(l);
            else if (n.line.empty())
                n.line = label_text(l);
        }
        if (GtkWidget *tv = first_of_type(bar, GTK_TYPE_TEXT_VIEW))
            n.details = buffer_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv)));
    }
    return n;
}

class GuiFailureNotice : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
    }
    // Ticks name in "Install Packages", applies and waits for the command's end.
    std::vector<std::string> install(const std::string &name) {
        view_parts v(app->view_install);
        // Ticks of a failed request stay for another try; this one is about name alone.
        gzum_package_view_unselect_all(app->view_install);
        EXPECT_TRUE(v.toggle(name))
            << name << " " << testing::PrintToString(names_of(v.rows())) << box.output();
        const std::size_t mark = box.pushed().size();
        gui_box::press(v.apply);
        EXPECT_EQ(app->busy, 1u);
        EXPECT_TRUE(pump_until([&] { return app->busy == 0; }));
        pump_pending();
        return box.pushed_since(mark);
    }
    gui_box box;
    GzumApp *app = nullptr;
    stdin_from_null no_terminal;
};

struct failing_case {
    const char *what;
    std::function<void(gui_box &)> arrange;
    bool refresh; // the catalogue is read again after arrange
    std::string package;
    std::string line; // the notice's line
};

TEST_F(GuiFailureNotice, AFailedCommandIsSaidAndNotCalledReloaded) {
    const std::vector<failing_case> cases = {
        {"failing script",
         [](gui_box &b) {
             b.build({.name = "breaks",
                      .init = {{"/99-add.sh", "echo about to fail\nexit 1\n", 0755}}});
             b.index();
         },
         // pzum's own plain line is the reason.
         true, "breaks",
         "Installing failed: cannot install breaks: its post-install script failed"},
        {"file gone from the repository",
         // Still listed in the catalogue the window read.
         [](gui_box &b) { fs::remove(b.repo() + "/gamma-lib-2.0.zuk"); }, false, "gamma-lib",
         "Installing failed: installing gamma-lib failed; see the messages above"},
    };
    for (const failing_case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(box);
        if (c.refresh) {
            gzum_app_refresh();
            ASSERT_TRUE(pump_until([&] { return app->busy == 0; }));
        }
        const std::vector<std::string> pushed = install(c.package);
        EXPECT_FALSE(box.installed(c.package));
        EXPECT_FALSE(seen(pushed, "Views reloaded.")) << testing::PrintToString(pushed);
        const notice n = error_notice(app);
        EXPECT_TRUE(n.shown);
        EXPECT_EQ(n.line, c.line);
        EXPECT_EQ(n.line.find('\n'), std::string::npos) << n.line;
        EXPECT_EQ(n.expander, "Details");
        EXPECT_TRUE(contains(n.details, "pzum failed with exit status ")) << n.details;
        if (&c == &cases.front()) {
            // The window as the user sees a failure, for whoever reviews the window.
            const std::string shot = std::string(GZUM_TEST_OUTPUT) + "/failure-notice.png";
            EXPECT_EQ(screenshot_after_draw(GTK_WIDGET(app), shot), "");
            EXPECT_TRUE(fs::file_size(shot) > 0);
            // Under the menus, not above them.
            gint bar_at = -1, menus_at = -1;
            gtk_container_child_get(GTK_CONTAINER(app->vbox), gz::failure_bar(app), "position",
                                    &bar_at, nullptr);
            gtk_container_child_get(GTK_CONTAINER(app->vbox), app->menubar, "position", &menus_at,
                                    nullptr);
            EXPECT_EQ(bar_at, menus_at + 1);
        }
    }
    // A command that works puts the notice away and says so.
    const std::vector<std::string> pushed = install("fileutils");
    EXPECT_TRUE(box.installed("fileutils"));
    EXPECT_TRUE(seen(pushed, "Views reloaded.")) << testing::PrintToString(pushed);
    EXPECT_FALSE(error_notice(app).shown);
}

// The one line names pzum's plain reason even when more output follows it; without one, the
// last thing said.
TEST_F(GuiFailureNotice, TheLineIsPzumsPlainReasonWhenItGaveOne) {
    struct said_case {
        std::vector<std::string> output;
        std::string line;
    };
    const std::vector<said_case> cases = {
        {{"pzum: installing app 1/2\n", "pzum: cannot install app: its pre-install script failed\n",
          "pzum: installing web 2/2\n", "left over\n"},
         "Installing failed: cannot install app: its pre-install script failed"},
        {{"pzum: installing app 1/1\n", "  something went wrong\n", "\n"},
         "Installing failed: something went wrong"},
        {{}, "Installing failed"},
    };
    for (const said_case &c : cases) {
        SCOPED_TRACE(c.line);
        gz::outcome_begin(app);
        for (const std::string &l : c.output) gz::outcome_line(l);
        gz::outcome_status(256, "pzum failed with exit status 1\n");
        EXPECT_TRUE(gz::outcome_report(app, PZUM_ACTION_INSTALL));
        const notice n = error_notice(app);
        EXPECT_TRUE(n.shown);
        EXPECT_EQ(n.line, c.line);
    }
}

TEST_F(GuiFailureNotice, AnUnusablePackageFileIsSaid) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"broken.zuk", "EZUM20 this is not a package\n"},
        {"empty.zuk", ""},
    };
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        const std::string file = box.tmp().write(name, text);
        dialog_script script({{"Open File", [file](GtkDialog *d) {
                                   if (!enter_file(d, file)) return false;
                                   gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                                   return true;
                               }}});
        gzum_app_view_file(app);
        EXPECT_TRUE(script.finished()) << script.failure();
        const notice n = error_notice(app);
        EXPECT_TRUE(n.shown);
        EXPECT_TRUE(contains(n.line, file)) << n.line;
        EXPECT_TRUE(contains(n.line, "cannot be opened")) << n.line;
    }
}

} // namespace
} // namespace zumtest
