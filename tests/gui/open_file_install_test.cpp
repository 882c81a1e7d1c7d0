// "Install" in the details of an opened package file: pzum is given the file that was opened,
// not the name of its package (which would install whatever the catalogue has).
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

// What is installed is the file that was opened: an older version than the catalogue's
// newest, or a package that is in no repository at all.
struct opened_case {
    const char *what;
    pkg_recipe recipe;
    std::string installed_version;
    std::string content_path, content;
};

TEST(GuiOpenFile, InstallInstallsTheFileThatWasOpened) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    fs::create_directories(box.tmp().file("downloads"));
    const std::vector<opened_case> cases = {
        {"older than the catalogue's",
         {.name = "libzeta",
          .version = "1.5",
          .data = {{"/usr/lib/zeta.txt", "zeta from my file\n"}},
          .description = "Zeta functions"},
         "1.5",
         "/usr/lib/zeta.txt",
         "zeta from my file\n"},
        {"in no repository",
         {.name = "solo", .data = {{"/usr/bin/solo", "#solo\n", 0755}}, .description = "Alone"},
         "1.0",
         "/usr/bin/solo",
         "#solo\n"},
    };
    for (const opened_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = box.build(
            c.recipe, box.tmp().file(std::string("downloads/my ") + c.recipe.name + ".zuk"));
        std::vector<std::pair<std::string, std::string>> rows;
        const std::size_t mark = box.pushed().size();
        testing::internal::CaptureStdout();
        {
            dialog_script script(
                {choose(file),
                 {"Package Details",
                  read_then_respond([&](GtkDialog *d) { rows = grid_rows(d); }, 1)}});
            GtkWidget *open = find_menu_item(app->menubar, "Open zuk file");
            ASSERT_NE(open, nullptr);
            gtk_menu_item_activate(GTK_MENU_ITEM(open));
            EXPECT_TRUE(script.finished()) << script.failure();
        }
        EXPECT_EQ(app->busy, 1u);
        EXPECT_TRUE(wait_reloaded(box, mark));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(
            contains(out, std::string("calling ") + PZUM_EXE + " install -- '" + file + "' 2>&1\n"))
            << out;
        EXPECT_EQ(box.installed_version(c.recipe.name), c.installed_version) << box.output();
        EXPECT_EQ(box.content(c.content_path), c.content);
        // Whose signature the state is about, beside it.
        bool signer = false;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first == "Signed by")
                signer =
                    i > 0 && rows[i - 1].first == "Signature" && rows[i].second == gui_box::kSigner;
        EXPECT_TRUE(signer) << testing::PrintToString(rows);
    }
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
