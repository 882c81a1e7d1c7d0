// "Install Packages" offers what pzum offers: only packages this machine can run, and a
// newer build for another machine never hides the native one.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

class GuiInstallArch : public testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "tool", .version = "1.0", .description = "A native tool"});
        box.build({.name = "tool", .version = "2.0", .arch = "i686", .description = "Elsewhere"});
        box.build({.name = "other", .arch = "mips", .description = "Far away"});
        box.index();
    }
    gui_box box;
};

TEST_F(GuiInstallArch, OnlyTheNativeBuildWhateverTheOldVersionsSwitch) {
    // The command line's answer, for the same catalogue.
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result listed = box.run({"list", "--available"});
    ASSERT_EQ(listed.status, 0) << show(listed);
    EXPECT_TRUE(has_row(listed.out, {"tool", "1.0", "A", "native", "tool"})) << listed.out;
    EXPECT_FALSE(contains(listed.out, "other")) << listed.out;
    EXPECT_FALSE(contains(listed.out, "2.0")) << listed.out;

    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.complete());
    const std::vector<std::string> want = {"tool 1.0"};
    EXPECT_EQ(name_versions_of(v.rows()), want);
    for (const row &r : v.rows()) {
        const auto *zui = static_cast<const zuk_info *>(r.record);
        ASSERT_NE(zui, nullptr);
        EXPECT_EQ(zui->arch, ZUM_ARCH_X86_64) << r.name;
    }

    // Every version is shown, still only the ones for this machine.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.old_versions), TRUE);
    EXPECT_TRUE(pump_until([&] { return name_versions_of(v.rows()) == want; }));
    EXPECT_EQ(name_versions_of(v.rows()), want);
}

} // namespace
} // namespace zumtest
