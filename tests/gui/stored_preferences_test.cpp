// Settings changed in the window are stored shortly after the change and come back at the
// next start of the program: a second process, this same test run again with what the
// first one stored.
#include <climits>

#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

// The test plays two parts, told apart by this environment variable. Without it, the first process
// changes two settings, waits for the preferences file and checks its contents, then runs its own
// executable again with the variable set and a filter for this one test. The second process finds
// the variable and only checks that a new window comes up with the stored settings. The two share
// the configuration directory, which the child is told to keep.
constexpr const char *kSecondStart = "GZUM_TEST_SECOND_START";

std::map<std::string, std::string> keys_of(const std::string &text) {
    std::map<std::string, std::string> keys;
    for (const std::string &line : run_result::lines(text)) {
        const std::size_t eq = line.find('=');
        // The group header has no "=" and is left out, and a key given twice would keep its last
        // value.
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::string self_exe() {
    char buf[PATH_MAX];
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length; a failure gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

std::string current_test() {
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

void second_start() {
    ASSERT_TRUE(fs::exists(gui_box::preferences_file())) << gui_box::preferences_file();
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    GtkWidget *output = find_menu_item(app->menubar, "Output");
    ASSERT_NE(output, nullptr);
    // Both settings are expected as the first process left them, the opposite of what it found or
    // set out from for the output pane, so a start with defaults would fail here.
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(output)));
    EXPECT_FALSE(gtk_widget_get_visible(app->output_scroll));
    view_parts v(app->view_install);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.old_versions)));
    EXPECT_TRUE(pump_until([&] { return sorted(name_versions_of(v.rows())) == kOldVersions; },
                           std::chrono::seconds(20)))
        << testing::PrintToString(name_versions_of(v.rows()));
}

TEST(GuiPreferences, StoredAfterAChangeAndRestoredAtTheNextStart) {
    // This has to come first: it keeps the child from starting a child of its own, and from
    // expecting that no file exists yet.
    if (std::getenv(kSecondStart)) return second_start();

    const std::string file = gui_box::preferences_file();
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    // The file must be absent here, or the wait for it further down would end at once on an old
    // one.
    EXPECT_FALSE(fs::exists(file)) << "nothing changed yet";

    GtkWidget *output = find_menu_item(app->menubar, "Output");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(output));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(output)));
    EXPECT_TRUE(gtk_widget_get_visible(app->output_scroll));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(output), FALSE);
    EXPECT_FALSE(gtk_widget_get_visible(app->output_scroll));
    view_parts v(app->view_install);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.old_versions), TRUE);
    // Stored from the main loop, later, not by the change itself.
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(pump_until([&] { return fs::exists(file); }, std::chrono::seconds(30)));
    // The whole map is compared, so a missing or additional key fails too. Only show-old-versions
    // and last-output-view-visibility were changed above.
    const std::map<std::string, std::string> want = {{"show-old-versions", "TRUE"},
                                                     {"auto-cleanup", "FALSE"},
                                                     {"auto-update", "FALSE"},
                                                     {"auto-clear-textview", "FALSE"},
                                                     {"last-output-view-visibility", "FALSE"},
                                                     {"refresh-all", "TRUE"},
                                                     {"check-updates", "FALSE"},
                                                     {"output-pane-height", "0"}};
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("[gzum]\n")) << text;
    EXPECT_EQ(keys_of(text), want) << text;

    const child_result second =
        run_child({self_exe(), "--gtest_filter=" + current_test()},
                  {std::string(kSecondStart) + "=1", "GZUM_TEST_KEEP_CONFIG=1",
                   "XDG_CONFIG_HOME=" + gui_box::config_dir()});
    EXPECT_EQ(second.status, 0) << show(second);
    // A filter that matches no test can also end with status 0, so the count shows that the second
    // start really ran.
    EXPECT_TRUE(contains(second.out, "[  PASSED  ] 1 test")) << show(second);
}

} // namespace
} // namespace zumtest
