// The search field of "Install Packages": names and descriptions matched inside, without
// regard to case or compatibility forms; Escape empties it, Ctrl+F goes to it.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// Each test gets its own sandbox and window, since gtest builds a new fixture object per test. The
// tests act on the widgets in v and read the rows back from it.
class GuiSearch : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        // Page 1 is the install view that v is built from. A GTK notebook maps only its current
        // page, so the focus tests need this page in front.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
        v.emplace(app->view_install);
        ASSERT_TRUE(v->complete());
    }
    // Types text and waits for the list to settle on want.
    void search_for(const std::string &text, const std::vector<std::string> &want) {
        // The list is polled because it may follow the text with a delay. Names are compared as a
        // whole vector, so order counts as well; after 20 seconds the failure prints the rows then
        // shown.
        gtk_entry_set_text(GTK_ENTRY(v->search), text.c_str());
        EXPECT_TRUE(
            pump_until([&] { return names_of(v->rows()) == want; }, std::chrono::seconds(20)))
            << "\"" << text << "\" shows " << testing::PrintToString(names_of(v->rows()));
    }
    std::string search_text() const { return gtk_entry_get_text(GTK_ENTRY(v->search)); }

    gui_box box;
    GzumApp *app = nullptr;
    // Optional because it is built from app->view_install, which exists only after the start in
    // SetUp.
    std::optional<view_parts> v;
};

TEST_F(GuiSearch, MatchesFoldedNamesAndDescriptionsAnywhere) {
    struct search_case {
        const char *text;
        std::vector<std::string> shown;
    };
    const std::vector<search_case> cases = {
        {"LIB", {"gamma-lib", "libzeta", "mylibrary"}},
        {"lib", {"gamma-lib", "libzeta", "mylibrary"}},
        {"Zeta", {"libzeta"}},
        {"a-L", {"gamma-lib"}},
        {"\xef\xac\x81le", {"fileutils"}}, // the "fi" ligature decomposes to f, i
        // Descriptions are searched too (they were not, once).
        {"graphs", {"gamma-lib"}},
        {"FUNCTIONS", {"libzeta"}},
        {"books", {"mylibrary"}},
        {"e utilities", {"fileutils"}},
        {"nowhere at all", {}},
        {"", kAvailable},
    };
    for (const search_case &c : cases) search_for(c.text, c.shown);
    // Ticks survive the filter: a hidden ticked row stays ticked.
    search_for("zeta", {"libzeta"});
    ASSERT_TRUE(v->toggle("libzeta"));
    search_for("trio", {"trio"});
    EXPECT_EQ(v->ticked(), std::vector<std::string>{"libzeta 2.0"});
}

TEST_F(GuiSearch, EscapeEmptiesTheFieldFromTheListOrTheField) {
    for (GtkWidget *target : {GTK_WIDGET(v->tree), v->search}) {
        // The field is filled again in each round, because the Escape of the previous round
        // emptied it.
        search_for("zeta", {"libzeta"});
        gtk_widget_grab_focus(target);
        EXPECT_TRUE(send_key(target, GDK_KEY_Escape));
        EXPECT_EQ(search_text(), "");
        EXPECT_TRUE(pump_until([&] { return names_of(v->rows()) == kAvailable; },
                               std::chrono::seconds(20)));
    }
}

TEST_F(GuiSearch, ControlFMovesTheFocusToTheField) {
    struct key_case {
        guint keyval;
        GdkModifierType state;
        bool focuses;
    };
    const std::vector<key_case> cases = {
        {GDK_KEY_f, GDK_CONTROL_MASK, true},
        {GDK_KEY_F, GDK_CONTROL_MASK, true},
        {GDK_KEY_f, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK), false},
        {GDK_KEY_f, GdkModifierType(0), false},
    };
    for (const key_case &c : cases) {
        // An earlier case may have left the focus in the field, which would spoil the cases that
        // expect no move, so every key starts from the list.
        gtk_widget_grab_focus(GTK_WIDGET(v->tree));
        ASSERT_TRUE(gtk_widget_is_focus(GTK_WIDGET(v->tree)));
        const bool taken = send_key(GTK_WIDGET(v->tree), c.keyval, c.state);
        EXPECT_EQ(gtk_widget_is_focus(v->search), c.focuses)
            << gdk_keyval_name(c.keyval) << " state " << c.state;
        // Where the focus stays, nothing is claimed about the key, which another handler may take.
        if (c.focuses) {
            EXPECT_TRUE(taken);
        }
    }
}

} // namespace
} // namespace zumtest
