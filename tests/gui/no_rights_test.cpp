// A user who may not change software (pzum "allowed" says no, or pzum cannot be run) gets
// the window for browsing: the packages are listed, the actions that would change the
// system are insensitive, and the reason is shown once in the window.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

constexpr const char *kNotAuthorized = "You are not authorized to install or update software";

// The visible info bars of the window and their texts.
std::vector<std::string> notices(GzumApp *app) {
    std::vector<std::string> out;
    for (GtkWidget *bar : descendants_of_type(GTK_WIDGET(app), GTK_TYPE_INFO_BAR)) {
        if (!shown(bar)) continue;
        std::string text;
        for (GtkWidget *l : descendants_of_type(bar, GTK_TYPE_LABEL))
            if (!inside_button(l)) text += label_text(l) + "\n";
        out.push_back(text);
    }
    return out;
}

struct refusal_case {
    const char *what;
    std::function<std::string(gui_box &)> pzum;
};

void PrintTo(const refusal_case &c, std::ostream *os) {
    *os << c.what;
}

class GuiNoRights : public testing::TestWithParam<refusal_case> {};

TEST_P(GuiNoRights, TheWindowComesUpForBrowsing) {
    gui_box box;
    box.standard_catalogue();
    // The catalogue cache as a refresh by someone with rights left it.
    const run_result refreshed = box.run({"refresh"});
    ASSERT_EQ(refreshed.status, 0) << show(refreshed);
    ::setenv("GZUM_PZUM", GetParam().pzum(box).c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    GzumApp *app = box.start_and_wait();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(contains(err, std::string(kNotAuthorized) + "\n")) << err;
    // No pzum refresh is tried on the user's behalf: it would only be refused again.
    EXPECT_FALSE(contains(out, " refresh 2>&1")) << out;

    // The reason, once.
    const std::vector<std::string> said = notices(app);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_TRUE(contains(said[0], kNotAuthorized)) << said[0];

    // Every view shows its packages.
    view_parts install(app->view_install), installed(app->view_installed);
    EXPECT_FALSE(shown(install.loading));
    EXPECT_EQ(names_of(install.rows()), kAvailable);
    EXPECT_EQ(names_of(installed.rows()), kInstalled);
    EXPECT_EQ(names_of(view_parts(app->view_updates).rows()), (std::vector<std::string>{"alpha"}));

    // Ticks may be made, but nothing applied; the changing menu items are off.
    ASSERT_TRUE(install.toggle("gamma-lib"));
    EXPECT_FALSE(gtk_widget_get_sensitive(install.apply));
    EXPECT_FALSE(gtk_widget_get_sensitive(view_parts(app->view_updates).apply));
    for (const char *item : {"Cleanup", "Refresh"}) {
        GtkWidget *mi = find_menu_item(app->menubar, item);
        ASSERT_NE(mi, nullptr) << item;
        EXPECT_FALSE(gtk_widget_get_sensitive(mi)) << item;
    }
    for (const char *item : {"Open zuk file", "View Install Log", "Preferences"})
        EXPECT_TRUE(gtk_widget_get_sensitive(find_menu_item(app->menubar, item))) << item;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiNoRights,
    testing::Values(refusal_case{"pzum_says_no", [](gui_box &b) { return pzum_as_nobody(b); }},
                    refusal_case{"pzum_cannot_be_run",
                                 [](gui_box &b) { return b.tmp().file("no-pzum"); }}),
    [](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.what); });

} // namespace
} // namespace zumtest
