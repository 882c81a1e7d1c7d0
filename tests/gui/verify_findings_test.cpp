// "Verify Contents" on damaged packages: every file that is not as installed is named, the
// text ends with one plain line of the outcome, and the output pane keeps what it showed.
#include "engine/inventory.h"
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-details.h"

namespace zumtest {
namespace {

// Installs one package in a sandbox, then for each damage case changes files on disk and goes
// through the details dialog to "Verify Contents" with scripted answers. Texts captured while the
// dialogs are open are compared with the case's lines and outcome once the script has run. The
// cases share one sandbox and nothing is repaired between them, so damage adds up and their order
// matters.
struct damage_case {
    const char *what;
    std::function<void(gui_box &)> change;
    std::vector<std::string> listed;
    std::string outcome; // the text's last line
};

TEST(GuiVerifyFindings, EveryDamagedFileIsListedAndTheOutcomeSaid) {
    gui_box box;
    box.build({.name = "editor",
               .data = {{"/usr/bin/editor", "#editor\n", 0755},
                        {"/usr/share/man/man1/editor.1", ".TH EDITOR 1\n"},
                        {"/usr/share/doc/editor/README", "read me\n"}},
               .conf = {{"/etc/editor.conf", "tabs=4\n"}},
               .description = "Line editor"});
    box.index();
    const run_result r = box.run({"install", "editor"});
    ASSERT_EQ(r.status, 0) << show(r);
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);

    // Three data files and one configuration file make the 4. The last case still carries the
    // configuration edit of the case before it, yet expects 2: an edited configuration file is not
    // counted among those that differ.
    const std::vector<damage_case> cases = {
        {"intact", [](gui_box &) {}, {}, "All 4 files match\n"},
        {"configuration edited",
         [](gui_box &b) { b.put("/etc/editor.conf", "tabs=8\n"); },
         {"edited configuration file /etc/editor.conf\n"},
         "1 configuration file was edited, the others match\n"},
        {"program changed and manual page deleted",
         [](gui_box &b) {
             b.put("/usr/bin/editor", "#changed\n", 0755);
             fs::remove(b.real("/usr/share/man/man1/editor.1"));
         },
         {"changed file /usr/bin/editor\n", "missing file /usr/share/man/man1/editor.1\n"},
         "2 files differ\n"},
    };
    zu::unique_zui editor(zum_zul_info(zum, "editor"));
    ASSERT_TRUE(editor);
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(box);
        gtk_text_buffer_set_text(app->output_buffer, "earlier output\n", -1);
        std::string info, text, pane;
        // The script must exist before the details dialog opens. Its answers follow the order in
        // which the dialogs appear; the details dialog comes back at the end and is answered a
        // second time to close it.
        dialog_script script(
            {{"Package Details", respond(GZUM_DETAILS_VERIFY_CONTENTS)},
             {"GZUM", read_then_respond(
                          [&](GtkDialog *d) {
                              info = dialog_text(d);
                              pane = box.output();
                          },
                          GTK_RESPONSE_CANCEL)},
             {"Verify package contents",
              read_then_respond([&](GtkDialog *d) { text = dialog_text(d); }, GTK_RESPONSE_CANCEL)},
             {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
        gzum_app_details_dialog(GTK_WINDOW(app), editor.get(), nullptr);
        EXPECT_TRUE(script.finished()) << script.failure();

        EXPECT_TRUE(text.starts_with("Verify contents of: editor\n")) << text;
        EXPECT_TRUE(contains(text, "rc of zum_chkhash for editor: ")) << text;
        for (const std::string &line : c.listed) EXPECT_TRUE(contains(text, line)) << line << text;
        // The outcome already ends in a newline, and one more is tolerated. The newline put in
        // front demands a whole line, so "12 files differ" cannot pass for "2 files differ".
        EXPECT_TRUE(text.ends_with("\n" + c.outcome) || text.ends_with("\n" + c.outcome + "\n"))
            << text;
        EXPECT_TRUE(info.starts_with("rc of zum_chkhash for editor: ")) << info;
        EXPECT_TRUE(contains(info, c.outcome)) << info;
        // What the pane showed before stays.
        EXPECT_TRUE(contains(pane, "earlier output")) << pane;
    }
}

} // namespace
} // namespace zumtest
