// With "auto-cleanup" on, an install or upgrade is followed by a clean-up of the stage area,
// whether it succeeded or not (a failure is said as one); a clean-up is never followed by
// another.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

std::size_t count_in(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The package files left in the stage area.
std::vector<std::string> staged(const gui_box &box) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(box.inventory() + "/stagearea"))
        if (e.path().extension() == ".zuk") out.push_back(e.path().filename().string());
    return sorted(out);
}

class GuiAutoCleanup : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        g_object_set(app->prefs, "auto-cleanup", TRUE, nullptr);
        // A leftover of an earlier transaction that only a clean-up removes.
        gui_box::write(box.inventory() + "/stagearea/stale-0.1.zuk", "left behind\n");
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    }
    // Ticks name in "Install Packages", applies, and waits for the install and the clean-up
    // that follows; the status bar texts and the window's standard output meanwhile.
    std::pair<std::vector<std::string>, std::string> install_and_clean(const std::string &name,
                                                                       std::size_t reloaded = 2) {
        view_parts v(app->view_install);
        EXPECT_TRUE(v.toggle(name));
        const std::size_t mark = box.pushed().size();
        testing::internal::CaptureStdout();
        gui_box::press(v.apply);
        EXPECT_EQ(app->busy, 1u);
        EXPECT_TRUE(wait_reloaded(box, mark, reloaded));
        // Whatever the end of the clean-up would start has been started by now.
        pump_pending();
        return {box.pushed_since(mark), testing::internal::GetCapturedStdout()};
    }
    gui_box box;
    GzumApp *app = nullptr;
    stdin_from_null no_terminal;
};

const std::vector<std::string> kInstallThenClean = {"Reloading all views...", "Views reloaded.",
                                                    "Cleaning stage area...", "Views reloaded."};

// Whether want appears in have in this order (other texts may come between).
bool in_order(const std::vector<std::string> &have, const std::vector<std::string> &want) {
    std::size_t i = 0;
    for (const std::string &h : have)
        if (i < want.size() && h == want[i]) ++i;
    return i == want.size();
}

TEST_F(GuiAutoCleanup, AnInstallIsFollowedByOneCleanup) {
    const auto [pushed, out] = install_and_clean("gamma-lib");
    EXPECT_TRUE(box.installed("gamma-lib"));
    EXPECT_TRUE(in_order(pushed, kInstallThenClean)) << testing::PrintToString(pushed);
    EXPECT_EQ(times_seen(pushed, "Cleaning stage area..."), 1u);
    // The clean-up itself reloads nothing.
    EXPECT_EQ(times_seen(pushed, "Reloading all views..."), 1u);
    EXPECT_EQ(app->busy, 0u);
    const std::string pzum = PZUM_EXE;
    EXPECT_EQ(count_in(out, "calling " + pzum + " install -- 'gamma-lib' 2>&1\n"), 1u) << out;
    EXPECT_EQ(count_in(out, "calling " + pzum + " cleanup 2>&1\n"), 1u) << out;
    EXPECT_LT(out.find(" install "), out.find(" cleanup ")) << out;
    EXPECT_TRUE(staged(box).empty()) << testing::PrintToString(staged(box));
    EXPECT_TRUE(contains(box.output(), "pzum: cleanup removed ")) << box.output();
}

TEST_F(GuiAutoCleanup, AFailingInstallStillReloadsAndCleansUp) {
    // Installed behind the window's back: only a reload of the views shows it.
    const run_result other = box.run({"install", "mylibrary"});
    ASSERT_EQ(other.status, 0) << show(other);
    // Listed in the catalogue, but its file is gone: the install fails.
    fs::remove(box.repo() + "/gamma-lib-2.0.zuk");

    // Only the clean-up that follows worked and is called "Views reloaded.".
    const auto [pushed, out] = install_and_clean("gamma-lib", 1);
    EXPECT_FALSE(box.installed("gamma-lib"));
    EXPECT_TRUE(contains(box.output(), "pzum failed with exit status ")) << box.output();
    EXPECT_TRUE(in_order(pushed, {"Reloading all views...",
                                  "Installing failed: installing gamma-lib failed; see the "
                                  "messages above",
                                  "Cleaning stage area...", "Views reloaded."}))
        << testing::PrintToString(pushed);
    EXPECT_EQ(times_seen(pushed, "Views reloaded."), 1u);
    EXPECT_EQ(times_seen(pushed, "Cleaning stage area..."), 1u);
    EXPECT_EQ(count_in(out, " cleanup 2>&1\n"), 1u) << out;
    EXPECT_TRUE(staged(box).empty()) << testing::PrintToString(staged(box));

    EXPECT_EQ(names_of(view_parts(app->view_install).rows()),
              (std::vector<std::string>{"fileutils", "gamma-lib", "libzeta", "trio"}));
    EXPECT_EQ(names_of(view_parts(app->view_installed).rows()),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "mylibrary"}));
}

TEST_F(GuiAutoCleanup, ACleanupStartedByHandIsTheOnlyOne) {
    const std::size_t mark = box.pushed().size();
    testing::internal::CaptureStdout();
    gzum_app_cleanup();
    ASSERT_EQ(app->busy, 1u);
    ASSERT_TRUE(wait_reloaded(box, mark));
    pump_pending();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->busy, 0u);
    const std::vector<std::string> pushed = box.pushed_since(mark);
    EXPECT_EQ(times_seen(pushed, "Cleaning stage area..."), 1u) << testing::PrintToString(pushed);
    EXPECT_EQ(times_seen(pushed, "Views reloaded."), 1u);
    EXPECT_FALSE(seen(pushed, "Reloading all views..."));
    EXPECT_EQ(count_in(out, "calling "), 1u) << out;
    EXPECT_EQ(count_in(out, " cleanup 2>&1\n"), 1u) << out;
    EXPECT_TRUE(staged(box).empty());
}

} // namespace
} // namespace zumtest
