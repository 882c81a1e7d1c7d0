// Edit, Select All and Unselect All on "Install Packages", with and without a search: every
// row of the list is ticked or unticked, hidden ones too, the shown rows say so, and the
// search still shows the right rows afterwards.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

std::vector<bool> ticks(const std::vector<row> &rows) {
    std::vector<bool> out;
    for (const row &r : rows) out.push_back(r.ticked);
    return out;
}

class GuiSelectAll : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
        v.emplace(app->view_install);
        ASSERT_TRUE(v->complete());
    }
    void search_for(const std::string &text, const std::vector<std::string> &want) {
        gtk_entry_set_text(GTK_ENTRY(v->search), text.c_str());
        ASSERT_TRUE(
            pump_until([&] { return names_of(v->rows()) == want; }, std::chrono::seconds(20)))
            << "\"" << text << "\" shows " << testing::PrintToString(names_of(v->rows()));
    }
    gui_box box;
    GzumApp *app = nullptr;
    std::optional<view_parts> v;
};

TEST_F(GuiSelectAll, TicksAndUnticksEveryRow) {
    gzum_app_select_all(app);
    EXPECT_EQ(ticks(v->all_rows()), std::vector<bool>(kAvailable.size(), true));
    EXPECT_EQ(ticks(v->rows()), std::vector<bool>(kAvailable.size(), true));
    EXPECT_TRUE(v->buttons_sensitive());
    gzum_app_unselect_all(app);
    EXPECT_TRUE(v->ticked().empty());
    EXPECT_EQ(ticks(v->rows()), std::vector<bool>(kAvailable.size(), false));
    EXPECT_TRUE(v->buttons_insensitive());
}

TEST_F(GuiSelectAll, UnderASearchTicksTheHiddenRowsToo) {
    search_for("zeta", {"libzeta"});
    gzum_app_select_all(app);
    EXPECT_EQ(v->ticked(), (std::vector<std::string>{"fileutils 1.0", "gamma-lib 2.0",
                                                     "libzeta 2.0", "mylibrary 0.9", "trio 1.0"}));
    EXPECT_EQ(ticks(v->rows()), std::vector<bool>{true});
    EXPECT_TRUE(v->buttons_sensitive());
    // The search goes on as before, and every row it brings back is ticked.
    search_for("LIB", {"gamma-lib", "libzeta", "mylibrary"});
    search_for("", kAvailable);
    EXPECT_EQ(ticks(v->rows()), std::vector<bool>(kAvailable.size(), true));

    search_for("trio", {"trio"});
    gzum_app_unselect_all(app);
    EXPECT_TRUE(v->ticked().empty());
    EXPECT_TRUE(v->buttons_insensitive());
    // One row ticked by hand after that counts alone.
    ASSERT_TRUE(v->toggle("trio"));
    EXPECT_EQ(v->ticked(), std::vector<std::string>{"trio 1.0"});
    EXPECT_TRUE(v->buttons_sensitive());
    ASSERT_TRUE(v->toggle("trio"));
    EXPECT_TRUE(v->buttons_insensitive());
}

} // namespace
} // namespace zumtest
