// Catalogue text that is not UTF-8 or holds control characters reaches the package lists
// escaped, as the terminal shows it: GTK gets valid UTF-8, and nothing that reorders text.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

TEST(GuiHostileText, ListCellsAreShownEscaped) {
    gui_box box;
    box.standard_catalogue();
    box.build({.name = "hostile",
               .description = "Caf\xc3\xa9 \x1b[2J \xff\xfe \xe2\x80\xae"
                              "desrever"});
    box.index();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.complete());
    bool found = false;
    for (const row &r : v.rows()) {
        EXPECT_TRUE(g_utf8_validate(r.description.c_str(), -1, nullptr)) << r.name;
        if (r.name != "hostile") continue;
        found = true;
        EXPECT_EQ(r.description, "Caf\xc3\xa9 \\x1b[2J \\xff\\xfe \\xe2\\x80\\xae"
                                 "desrever");
    }
    EXPECT_TRUE(found) << testing::PrintToString(names_of(v.rows()));
}

} // namespace
} // namespace zumtest
