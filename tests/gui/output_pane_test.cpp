// The output pane: new output always goes at the end, whatever the user clicked; the pane
// sits below the views in a split the user can drag, collapsed at first, and the height the
// user gave it is kept in the preferences and used at the next start.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

GtkPaned *split_of(GzumApp *app) {
    GtkWidget *parent = gtk_widget_get_parent(app->output_scroll);
    return parent && GTK_IS_PANED(parent) ? GTK_PANED(parent) : nullptr;
}

int max_position(GtkPaned *paned) {
    int max = 0;
    g_object_get(paned, "max-position", &max, nullptr);
    return max;
}

TEST(GuiOutputPane, NewOutputGoesAtTheEnd) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_text_buffer_set_text(app->output_buffer, "first line\nsecond line\n", -1);
    // The user clicked at the start of the pane.
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(app->output_buffer, &start);
    gtk_text_buffer_place_cursor(app->output_buffer, &start);

    const std::size_t mark = box.pushed().size();
    gzum_app_refresh();
    ASSERT_TRUE(wait_reloaded(box, mark));
    const std::string text = box.output();
    EXPECT_TRUE(text.starts_with("first line\nsecond line\n")) << text;
    EXPECT_GT(text.size(), std::string("first line\nsecond line\n").size()) << text;
}

TEST(GuiOutputPane, CollapsedAtFirstAndItsHeightKept) {
    gui_box box;
    box.standard_catalogue();
    fs::remove(gui_box::preferences_file());
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    GtkPaned *paned = split_of(app);
    ASSERT_NE(paned, nullptr) << "the output pane is not in a split";
    EXPECT_EQ(gtk_paned_get_child1(paned), app->notebook);
    // Placed once the split has its size: collapsed.
    ASSERT_TRUE(pump_until([&] { return max_position(paned) > 0; }));
    pump_pending();
    EXPECT_EQ(gtk_paned_get_position(paned), max_position(paned));

    // The user drags it open.
    gtk_paned_set_position(paned, max_position(paned) - 150);
    const std::string file = gui_box::preferences_file();
    ASSERT_TRUE(pump_until(
        [&] { return fs::exists(file) && contains(read_file(file), "output-pane-height=150\n"); },
        std::chrono::seconds(30)))
        << (fs::exists(file) ? read_file(file) : "no preferences file");
}

TEST(GuiOutputPane, AKeptHeightIsUsedAtStart) {
    gui_box box;
    box.standard_catalogue();
    gui_box::write(gui_box::preferences_file(), "[gzum]\noutput-pane-height=200\n");
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    GtkPaned *paned = split_of(app);
    ASSERT_NE(paned, nullptr) << "the output pane is not in a split";
    ASSERT_TRUE(pump_until([&] { return max_position(paned) > 0; }));
    pump_pending();
    EXPECT_EQ(max_position(paned) - gtk_paned_get_position(paned), 200);
    fs::remove(gui_box::preferences_file());
}

} // namespace
} // namespace zumtest
