// A search that hides every row says so.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// One window is taken through a run of searches, and after each of them the "No packages match"
// label has to be visible exactly when the list is empty.
TEST(GuiSearchNoMatch, SaysSoWhileNothingMatches) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    GtkWidget *none = v.label("No packages match");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(shown(none));

    struct search_case {
        const char *text;
        bool says_none;
    };
    // Misses and hits alternate, so the label has to change on every pass and a wait cannot
    // succeed on the state left by the previous text.
    for (const search_case &c : std::vector<search_case>{
             {"nothing-like-this", true}, {"zeta", false}, {"zetaq", true}, {"", false}}) {
        gtk_entry_set_text(GTK_ENTRY(v.search), c.text);
        EXPECT_TRUE(
            pump_until([&] { return shown(none) == c.says_none; }, std::chrono::seconds(20)))
            << "\"" << c.text << "\"";
        EXPECT_EQ(v.rows().empty(), c.says_none) << c.text;
    }
}

} // namespace
} // namespace zumtest
