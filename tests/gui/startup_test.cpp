// Start-up of the real window: "Loading..." in every view until the first catalogue
// refresh through pzum has been handled, then the three lists.
#include "gui/gui_fixture.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

// Whether want appears in have in this order (other texts may come between).
bool in_order(const std::vector<std::string> &have, const std::vector<std::string> &want) {
    std::size_t i = 0;
    for (const std::string &h : have)
        if (i < want.size() && h == want[i]) ++i;
    return i == want.size();
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += "[" + x + "] ";
    return s;
}

TEST(GuiStartup, ShowsLoadingThenTheThreeViews) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start();
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app)), "GZUM");

    // Built, but the first refresh has not run yet.
    EXPECT_EQ(gzum_app_is_starting_up(), 1u);
    GtkNotebook *nb = GTK_NOTEBOOK(app->notebook);
    ASSERT_EQ(gtk_notebook_get_n_pages(nb), 3);
    const std::vector<std::pair<GzumPackageView *, const char *>> pages = {
        {app->view_updates, "Updates"},
        {app->view_install, "Install Packages"},
        {app->view_installed, "Show Installed Packages"}};
    for (int i = 0; i < 3; ++i) {
        GtkWidget *page = gtk_notebook_get_nth_page(nb, i);
        EXPECT_EQ(page, GTK_WIDGET(pages[i].first)) << i;
        EXPECT_STREQ(gtk_notebook_get_tab_label_text(nb, page), pages[i].second);
        view_parts v(pages[i].first);
        ASSERT_TRUE(v.complete()) << pages[i].second;
        EXPECT_TRUE(shown(v.loading)) << pages[i].second;
        EXPECT_TRUE(v.all_rows().empty()) << pages[i].second;
    }

    ASSERT_TRUE(box.wait_started());
    EXPECT_TRUE(in_order(box.pushed(),
                         {"Refreshing catalogue...", "Reloading all views...", "Views reloaded."}))
        << joined(box.pushed());

    view_parts updates(app->view_updates), install(app->view_install),
        installed(app->view_installed);
    for (const view_parts *v : {&updates, &install, &installed}) EXPECT_FALSE(shown(v->loading));
    EXPECT_EQ(names_of(install.rows()), kAvailable);
    EXPECT_EQ(names_of(installed.rows()), kInstalled);
    EXPECT_EQ(name_versions_of(updates.rows()), std::vector<std::string>{"alpha 1.1"});

    // The installed list is for looking only.
    EXPECT_TRUE(shown(GTK_WIDGET(installed.tree)));
    EXPECT_FALSE(shown(installed.apply));
    EXPECT_FALSE(shown(installed.cancel));
    EXPECT_FALSE(shown(installed.old_versions));
    EXPECT_FALSE(gtk_tree_view_column_get_visible(gtk_tree_view_get_column(installed.tree, 0)));
    EXPECT_TRUE(gtk_tree_view_column_get_visible(gtk_tree_view_get_column(install.tree, 0)));

    // The log is opened in the working directory.
    EXPECT_TRUE(fs::exists(box.work() + "/gzum.log"));

    const std::string shot = std::string(GZUM_TEST_OUTPUT) + "/main-window.png";
    gtk_notebook_set_current_page(nb, 1);
    EXPECT_EQ(screenshot_after_draw(GTK_WIDGET(app), shot), "");
    EXPECT_GT(fs::file_size(shot), 0u);
}

TEST(GuiStartup, ConfiguredBackendIsLoadedFromTheModuleDirectory) {
    gui_box box;
    box.standard_catalogue();
    // Only the file name counts; the module comes from the backend directory.
    box.configure("zuc_backend=/opt/elsewhere/zuc-dirs.so");
    ::setenv("GZUM_LOGLEVEL", "15", 1);
    testing::internal::CaptureStderr();
    GzumApp *app = box.start();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(app, nullptr) << err;
    EXPECT_TRUE(contains(err, "zuc-dirs.so specified as catalogue backend\n")) << err;
    EXPECT_TRUE(contains(err, "Loading zum backend ")) << err;
    EXPECT_TRUE(contains(err, "will set log level to 15\n")) << err;
    EXPECT_STREQ(zuc_filename, "zuc-dirs.so");
    EXPECT_TRUE(std::string_view(zuc_fullname).ends_with("/usr/lib/zum/zuc-dirs.so"))
        << zuc_fullname;
    ASSERT_TRUE(box.wait_started());
    EXPECT_EQ(names_of(view_parts(app->view_install).rows()), kAvailable);
}

} // namespace
} // namespace zumtest
