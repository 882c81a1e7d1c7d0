// "Install" in the details of an opened package file: pzum is asked for the package by its
// name (from the file's record), not for the file.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-details.h"
#include "gui/gzum-openfile.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

// Answers "Open File" with path.
dialog_script::step choose(const std::string &path) {
    return {"Open File", [path](GtkDialog *d) {
                if (!enter_file(d, path)) return false;
                gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                return true;
            }};
}

TEST(GuiOpenFile, InstallAsksForThePackageByName) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    // A copy of a catalogue package under a file name of its own, outside the repository.
    fs::create_directories(box.tmp().file("downloads"));
    const std::string file = box.build({.name = "gamma-lib",
                                        .version = "2.0",
                                        .data = {{"/usr/lib/gamma.txt", "g\n"}},
                                        .description = "Gamma library for graphs"},
                                       box.tmp().file("downloads/my copy.zuk"));

    const std::size_t mark = box.pushed().size();
    testing::internal::CaptureStdout();
    {
        dialog_script script({choose(file), {"Package Details", respond(1)}});
        GtkWidget *open = find_menu_item(app->menubar, "Open zuk file");
        ASSERT_NE(open, nullptr);
        gtk_menu_item_activate(GTK_MENU_ITEM(open));
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    EXPECT_EQ(app->busy, 1u);
    EXPECT_EQ(app->action, static_cast<uint32_t>(PZUM_ACTION_INSTALL));
    EXPECT_TRUE(wait_reloaded(box, mark));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        contains(out, std::string("calling ") + PZUM_EXE + " install -- 'gamma-lib' 2>&1\n"))
        << out;
    EXPECT_FALSE(contains(out, "my copy")) << out;
    EXPECT_TRUE(box.installed("gamma-lib")) << box.output();
    EXPECT_EQ(box.content("/usr/lib/gamma.txt"), "g\n");
    EXPECT_TRUE(seen(box.pushed_since(mark), "Reloading all views..."));
    EXPECT_TRUE(dialog_script::dialogs().empty());
}

TEST(GuiOpenFile, AFileWithoutContentsShowsNothing) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    // A sound, signed package whose content list is empty.
    const std::string file = box.build({.name = "hollow", .description = "Nothing inside"},
                                       box.tmp().file("hollow.zuk"));
    bool details = false;
    dialog_script watch({{"Package Details",
                          [&](GtkDialog *d) {
                              details = true;
                              gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                              return true;
                          }}},
                        std::chrono::seconds(5));
    {
        dialog_script script({choose(file)});
        gzum_app_view_file(app);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    pump_pending();
    EXPECT_FALSE(details);
    EXPECT_EQ(app->busy, 0u);
    EXPECT_TRUE(dialog_script::dialogs().empty());
}

} // namespace
} // namespace zumtest
