// The progress bar beside the status bar: shown while a command runs, following the counted
// "pzum:" lines of its steps, hidden again when the command has ended.
#include <cmath>

#include "gui/gui_fixture.h"

namespace zumtest {

namespace {

// What the bar showed each time its text changed.
struct bar_state {
    std::string text;
    double fraction = 0;
    bool visible = false;
};

class progress_recorder {
  public:
    explicit progress_recorder(GtkWidget *bar) : bar_(bar) {
        id_ = g_signal_connect(bar, "notify::text",
                               G_CALLBACK(+[](GObject *o, GParamSpec *, gpointer self) {
                                   GtkProgressBar *b = GTK_PROGRESS_BAR(o);
                                   const char *t = gtk_progress_bar_get_text(b);
                                   static_cast<progress_recorder *>(self)->states_.push_back(
                                       {t ? t : "", gtk_progress_bar_get_fraction(b),
                                        gtk_widget_get_visible(GTK_WIDGET(b)) != FALSE});
                               }),
                               this);
    }
    ~progress_recorder() { g_signal_handler_disconnect(bar_, id_); }
    progress_recorder(const progress_recorder &) = delete;
    progress_recorder &operator=(const progress_recorder &) = delete;

    // The states with a text (the start of a command clears it).
    std::vector<bar_state> texts() const {
        std::vector<bar_state> out;
        for (const bar_state &s : states_)
            if (!s.text.empty()) out.push_back(s);
        return out;
    }

  private:
    GtkWidget *bar_;
    gulong id_ = 0;
    std::vector<bar_state> states_;
};

// The lines of text that begin with prefix.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : run_result::lines(text))
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

class GuiProgress : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        // One request of three steps: the package and the two it needs.
        box.build({.name = "bundle", .depends = {"gamma-lib", "fileutils"}});
        box.index();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        ASSERT_TRUE(GTK_IS_PROGRESS_BAR(app->progress));
        bar = GTK_PROGRESS_BAR(app->progress);
    }
    gui_box box;
    GzumApp *app = nullptr;
    GtkProgressBar *bar = nullptr;
};

TEST_F(GuiProgress, FollowsTheCountedStepsAndHidesAtTheEnd) {
    // Beside the status bar, and hidden while nothing runs.
    EXPECT_EQ(gtk_widget_get_parent(app->progress), gtk_widget_get_parent(app->statusbar));
    EXPECT_FALSE(gtk_widget_get_visible(app->progress));

    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.toggle("bundle"));
    progress_recorder seen_states(app->progress);
    const std::size_t mark = box.pushed().size();
    gui_box::press(v.apply);
    ASSERT_EQ(app->busy, 1u);
    EXPECT_TRUE(shown(app->progress));
    EXPECT_EQ(gtk_progress_bar_get_fraction(bar), 0.0);
    ASSERT_TRUE(wait_reloaded(box, mark));
    EXPECT_FALSE(gtk_widget_get_visible(app->progress));

    // Each counted step line of the command was the bar's text, at its fraction, while shown.
    const std::string pane = box.output();
    const std::vector<std::string> installing = lines_starting(pane, "pzum: installing ");
    // The two it needs come first, in the engine's order.
    ASSERT_EQ(installing.size(), 3u) << pane;
    for (std::size_t i = 0; i < installing.size(); ++i)
        EXPECT_TRUE(installing[i].ends_with(" " + std::to_string(i + 1) + "/3")) << installing[i];
    EXPECT_EQ(installing.back(), "pzum: installing bundle 3/3");
    const std::vector<bar_state> states = seen_states.texts();
    for (const std::string &line : installing) {
        const std::size_t slash = line.rfind('/');
        const std::size_t space = line.rfind(' ');
        const double want = std::stod(line.substr(space + 1, slash - space - 1)) /
                            std::stod(line.substr(slash + 1));
        bool found = false;
        for (const bar_state &s : states)
            if (s.text == line) {
                found = true;
                EXPECT_DOUBLE_EQ(s.fraction, want) << line;
                EXPECT_TRUE(s.visible) << line;
            }
        EXPECT_TRUE(found) << line << " was never shown on the bar";
    }
    // Lines without a count leave the text alone: every text shown is a counted line.
    for (const bar_state &s : states) {
        EXPECT_TRUE(s.text.starts_with("pzum: ")) << s.text;
        EXPECT_NE(s.text.find('/'), std::string::npos) << s.text;
        EXPECT_TRUE(contains(pane, s.text + "\n")) << s.text;
    }
    EXPECT_TRUE(box.installed("bundle"));

    // The next command starts from nothing again.
    ASSERT_GT(gtk_progress_bar_get_fraction(bar), 0.0);
    const std::size_t again = box.pushed().size();
    gzum_app_refresh();
    ASSERT_EQ(app->busy, 1u);
    EXPECT_TRUE(shown(app->progress));
    EXPECT_EQ(gtk_progress_bar_get_fraction(bar), 0.0);
    EXPECT_EQ(gtk_progress_bar_get_text(bar), nullptr);
    ASSERT_TRUE(wait_reloaded(box, again));
    EXPECT_FALSE(gtk_widget_get_visible(app->progress));
}

} // namespace
} // namespace zumtest
