// The action log viewer (Actions, View Install Log) and the about dialog (Help, About), each
// opened from its menu item over the main window.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// Opens each dialog from its menu item over a freshly started main window and checks what it held.
// A test first sets up a dialog_script, keyed by the dialog's title, whose callback copies what it
// needs out of the open dialog into locals. It then activates the menu item and compares those
// locals once the dialog has been answered. The script must exist before the activation, and the
// locals must be declared before the script because its callback captures them by reference.
class GuiLogAndAbout : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
    }
    // A missing item ends only this helper, not the calling test, which goes on to its own checks
    // of the script.
    void activate(const std::string &item) {
        GtkWidget *mi = find_menu_item(app->menubar, item);
        ASSERT_NE(mi, nullptr) << item;
        gtk_menu_item_activate(GTK_MENU_ITEM(mi));
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiLogAndAbout, TheLogViewerShowsTheActionLogAsItIs) {
    struct log_case {
        const char *what;
        std::function<std::string(gui_box &)> arrange; // the text the viewer must hold
    };
    const std::string log = box.real(ZUM_ACTION_LOG_PATH);
    // The cases share one box and run in this order: the second builds on the log the first read,
    // and the third removes the file, so it has to come last.
    const std::vector<log_case> cases = {
        {"the sandbox's installs", [](gui_box &b) { return b.action_log(); }},
        {"a line added since",
         [&](gui_box &b) {
             gui_box::write(log, b.action_log() + "a line of its own\n");
             return b.action_log();
         }},
        {"no log",
         [&](gui_box &) {
             fs::remove(log);
             return std::string();
         }},
    };
    // Makes sure the log has real content, so the first case cannot pass by comparing one empty
    // text with another.
    ASSERT_TRUE(contains(box.action_log(), "delta")) << box.action_log();
    for (const log_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string want = c.arrange(box);
        // Differs from the empty text the "no log" case expects, so a callback that never ran
        // cannot pass for an empty viewer.
        std::string text = "(not read)";
        std::vector<std::pair<std::string, int>> buttons;
        bool editable = true, over_window = false;
        dialog_script script(
            {{"ZUM Log", read_then_respond(
                             [&](GtkDialog *d) {
                                 text = dialog_text(d);
                                 buttons = dialog_buttons(d);
                                 GtkWidget *view = first_of_type(GTK_WIDGET(d), GTK_TYPE_TEXT_VIEW);
                                 editable = view && gtk_text_view_get_editable(GTK_TEXT_VIEW(view));
                                 over_window =
                                     gtk_window_get_transient_for(GTK_WINDOW(d)) == GTK_WINDOW(app);
                             },
                             GTK_RESPONSE_CANCEL)}});
        // Nothing pumps the main loop before finished() is checked, so the dialog must be answered
        // before this call returns.
        activate("View Install Log");
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(text, want);
        EXPECT_EQ(buttons,
                  (std::vector<std::pair<std::string, int>>{{"Close", GTK_RESPONSE_CANCEL}}));
        EXPECT_FALSE(editable);
        EXPECT_TRUE(over_window);
        // Closed and gone: nothing is left over the window.
        pump_pending();
        EXPECT_TRUE(dialog_script::dialogs("ZUM Log").empty());
    }
}

TEST_F(GuiLogAndAbout, TheAboutDialogNamesTheProgram) {
    std::string comment;
    bool over_window = false, about = false;
    dialog_script script({{"About GZUM", read_then_respond(
                                             [&](GtkDialog *d) {
                                                 about = GTK_IS_ABOUT_DIALOG(d);
                                                 // Leaves comment empty and over_window false for a
                                                 // dialog of another type, so the checks below report
                                                 // it without a bad cast.
                                                 if (!about) return;
                                                 GtkAboutDialog *a = GTK_ABOUT_DIALOG(d);
                                                 const char *c = gtk_about_dialog_get_comments(a);
                                                 comment = c ? c : "";
                                                 over_window =
                                                     gtk_window_get_transient_for(GTK_WINDOW(d)) ==
                                                     GTK_WINDOW(app);
                                             },
                                             GTK_RESPONSE_DELETE_EVENT)}});
    activate("About");
    // The about dialog does not hold the window: it is answered from the main loop.
    ASSERT_TRUE(pump_until([&] { return script.finished() || !script.failure().empty(); }));
    // The wait above also ends when the script reports a failure, sparing the full 120 seconds, so
    // success still has to be checked here.
    EXPECT_TRUE(script.finished()) << script.failure();
    EXPECT_TRUE(about);
    EXPECT_EQ(comment, "A GTK frontend for ZUM.");
    EXPECT_TRUE(over_window);
    pump_pending();
    EXPECT_TRUE(dialog_script::dialogs("About GZUM").empty());
}

} // namespace
} // namespace zumtest
