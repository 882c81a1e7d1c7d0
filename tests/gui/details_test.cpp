// The details dialog for the three kinds of record (a catalogue entry, an installed
// package, a package file), its buttons and what they open, and the verification text.
#include <cctype>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-details.h"
#include "gui/gzum-openfile.h"

namespace zumtest {
namespace {

using rows_t = std::vector<std::pair<std::string, std::string>>;
using buttons_t = std::vector<std::pair<std::string, int>>;

// The Close button answers with the cancel response, so the scripts below close a dialog with
// GTK_RESPONSE_CANCEL.
const std::pair<std::string, int> kClose = {"Close", GTK_RESPONSE_CANCEL};

// Expected sizes go through the engine's own formatter, so the tests check the number of bytes and
// not the wording. The result is copied into the returned string before buf goes out of scope.
std::string pretty(double bytes) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, bytes);
}

// The value of the first row labelled label, or "(none)".
std::string value_of(const rows_t &rows, const std::string &label) {
    for (const auto &[l, v] : rows)
        if (l == label) return v;
    return "(none)";
}

// "%Y-%m-%d %H:%M:%S"
bool is_timestamp(const std::string &s) {
    // In the pattern a d stands for any digit, and the other characters must match exactly. Only
    // the shape is checked: "2024-99-99 00:00:00" passes, while "2024-1-01 00:00:00" fails by its
    // length. The length test comes first because the loop indexes both strings with the same i.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i])
            return false;
    return true;
}

std::vector<std::string> labels_of(const rows_t &rows) {
    std::vector<std::string> out;
    for (const auto &r : rows) out.push_back(r.first);
    return out;
}

class GuiDetails : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
    }
    // Activates the row of name in view, as a double click does; the dialog it opens is
    // answered by script.
    void activate(GzumPackageView *view, const std::string &name, dialog_script &script) {
        // Looks the row up by name and emits the activation on its path. The script must already
        // exist, since the dialogs it answers are opened by that signal, and it is checked for
        // completion straight afterwards. A name that is not listed is reported as a failure
        // without waiting for the script.
        view_parts v(view);
        for (const row &r : v.rows())
            if (r.name == name) {
                GtkTreePath *p = gtk_tree_path_new_from_string(r.path.c_str());
                gtk_tree_view_row_activated(v.tree, p, gtk_tree_view_get_column(v.tree, 1));
                gtk_tree_path_free(p);
                EXPECT_TRUE(script.finished()) << script.failure();
                return;
            }
        ADD_FAILURE() << name << " is not listed";
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiDetails, ACataloguePackage) {
    rows_t rows, internal;
    buttons_t buttons;
    bool read_only = false;
    // Asking for the internal names does not end the details: once Internal Data is closed,
    // Package Details needs an answer of its own, hence the third step. The rows are read in the
    // first step, before the response is sent.
    dialog_script script(
        {{"Package Details", read_then_respond(
                                 [&](GtkDialog *d) {
                                     rows = grid_rows(d);
                                     buttons = dialog_buttons(d);
                                     read_only = grid_entries_read_only(d);
                                 },
                                 GZUM_DETAILS_INTERNAL_NAMES)},
         {"Internal Data",
          read_then_respond([&](GtkDialog *d) { internal = grid_rows(d); }, GTK_RESPONSE_CANCEL)},
         {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
    activate(app->view_install, "trio", script);

    // No variant was given: no row for it, and no empty row in its place.
    const rows_t want = {{"Name", "trio"},
                         {"Version", "1.0"},
                         {"Architecture", "x86_64"},
                         {"Creator", "Test Packager"},
                         {"Description", "Three"},
                         {"Signature", "-"},
                         {"Dependency", "alpha"},
                         {"", "beta"},
                         {"", "epsilon"},
                         {"Data Size", pretty(0)}};
    // A difference in length is reported here, and the loop then stops at the shorter of the two
    // lists, so that a missing row cannot lead to an index past the end.
    EXPECT_EQ(rows.size(), want.size()) << testing::PrintToString(rows);
    for (std::size_t i = 0; i < std::min(rows.size(), want.size()); ++i) {
        // Each dependency row may carry its label or leave it to the first.
        if (want[i].first.empty())
            EXPECT_TRUE(rows[i].first.empty() || rows[i].first == "Dependency") << i;
        else
            EXPECT_EQ(rows[i].first, want[i].first) << i;
        EXPECT_EQ(rows[i].second, want[i].second) << rows[i].first;
    }
    EXPECT_TRUE(read_only);
    EXPECT_EQ(buttons, (buttons_t{kClose, {"View Internal Names", GZUM_DETAILS_INTERNAL_NAMES}}));
    EXPECT_FALSE(internal.empty());
    // Neither the labels nor the order of the internal data are fixed here; it is enough that one
    // of the values is the package's name.
    bool names_it = false;
    for (const auto &[k, val] : internal) names_it = names_it || val == "trio";
    EXPECT_TRUE(names_it) << testing::PrintToString(internal);
}

TEST_F(GuiDetails, InstalledPackagesAndTheirContents) {
    // epsilon came in for delta; beta was asked for.
    rows_t eps, beta;
    buttons_t buttons;
    std::string contents;
    const std::string shot = std::string(GZUM_TEST_OUTPUT) + "/details-dialog.png";
    // Starts with a text of its own, so the later comparison with an empty string fails both when
    // taking the picture went wrong and when that step never ran.
    std::string shot_failed = "not taken";
    dialog_script first(
        {{"Package Details", screenshot_then(shot, shot_failed,
                                             read_then_respond(
                                                 [&](GtkDialog *d) {
                                                     eps = grid_rows(d);
                                                     buttons = dialog_buttons(d);
                                                 },
                                                 GZUM_DETAILS_SHOW_CONTENTS))},
         {"Package contents",
          read_then_respond([&](GtkDialog *d) { contents = dialog_text(d); }, GTK_RESPONSE_CANCEL)},
         {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
    activate(app->view_installed, "epsilon", first);
    EXPECT_EQ(shot_failed, "");
    EXPECT_EQ(value_of(eps, "Name"), "epsilon");
    // The inventory's record carries no checked signature.
    EXPECT_EQ(value_of(eps, "Signature"), "-");
    EXPECT_EQ(value_of(eps, "Data Size"), pretty(2));
    EXPECT_EQ(value_of(eps, "Installed as"), "Dependency of delta");
    EXPECT_TRUE(is_timestamp(value_of(eps, "Installed at"))) << value_of(eps, "Installed at");
    // An installation alone must not produce an update time, so the row has to be absent and
    // value_of falls back to "(none)".
    EXPECT_EQ(value_of(eps, "Last updated at"), "(none)");
    EXPECT_EQ(value_of(eps, "Description"), "a test package");
    EXPECT_EQ(buttons, (buttons_t{kClose,
                                  {"Show Contents", GZUM_DETAILS_SHOW_CONTENTS},
                                  {"Verify Contents", GZUM_DETAILS_VERIFY_CONTENTS},
                                  {"View Internal Names", GZUM_DETAILS_INTERNAL_NAMES}}));
    EXPECT_TRUE(contains(contents, "/usr/share/epsilon/readme")) << contents;

    // Answers with the delete event, as when the dialog is closed from its title bar, and expects
    // this to end it like the Close button: no second Package Details step follows.
    dialog_script second(
        {{"Package Details", read_then_respond([&](GtkDialog *d) { beta = grid_rows(d); },
                                               GTK_RESPONSE_DELETE_EVENT)}});
    activate(app->view_installed, "beta", second);
    EXPECT_EQ(value_of(beta, "Installed as"), "Explicit request");
    EXPECT_EQ(labels_of(beta).front(), "Name");
}

TEST_F(GuiDetails, AnUpdatedPackageShowsWhen) {
    const run_result up = box.run({"upgrade", "alpha"});
    ASSERT_EQ(up.status, 0) << show(up);
    // The record is read from the inventory after the upgrade, not taken from a row of the window,
    // which this test does not wait to see reloaded. The smart pointer keeps the record alive
    // while the dialog uses it.
    zu::unique_zui alpha(zum_zul_info(zum, "alpha"));
    ASSERT_TRUE(alpha);
    rows_t rows;
    int answer = 0;
    {
        dialog_script script(
            {{"Package Details",
              read_then_respond([&](GtkDialog *d) { rows = grid_rows(d); }, GTK_RESPONSE_CANCEL)}});
        // Called directly instead of through a row so that the return value can be seen: it is the
        // response that closed the dialog.
        answer = gzum_app_details_dialog(GTK_WINDOW(app), alpha.get(), nullptr);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    EXPECT_EQ(answer, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(value_of(rows, "Version"), "1.1");
    EXPECT_TRUE(is_timestamp(value_of(rows, "Last updated at"))) << testing::PrintToString(rows);
}

// Verification of beta after a change to the system; what the two dialogs then show.
struct verify_case {
    const char *what;
    std::function<void(gui_box &)> change;
    int rc;
    std::vector<std::string> said;
    std::vector<std::string> not_said;
    // When empty, the log is not looked at for that case.
    std::string logged; // in gzum.log
};

TEST_F(GuiDetails, VerificationText) {
    // The cases run in order on one system and nothing is put back: the program changed in the
    // second case is still changed in the third and fourth, and the configuration edited in the
    // third is removed in the fourth. The intact case must therefore come first. A changed file
    // leaves the return code at 0; only the missing one makes it 1.
    const std::vector<verify_case> cases = {
        {"intact",
         [](gui_box &) {},
         0,
         {"Found 1 hashes stored for fork: data\n", "/usr/bin/b-tool verfied ok.\n",
          "/etc/beta.conf verfied ok.\n"},
         {},
         ""},
        {"program changed",
         [](gui_box &b) { b.put("/usr/bin/b-tool", "#evil\n", 0755); },
         0,
         {"Found 1 hashes stored for fork: data\n"},
         {"/usr/bin/b-tool verfied ok."},
         "zum_chkhash: mismatch on /usr/bin/b-tool"},
        {"configuration edited",
         [](gui_box &b) { b.put("/etc/beta.conf", "colour=red\n"); },
         0,
         {"/etc/beta.conf is not the same on fs, this is normal.\n"},
         {},
         ""},
        {"configuration removed",
         [](gui_box &b) { fs::remove(b.real("/etc/beta.conf")); },
         1,
         {},
         {"/etc/beta.conf is not the same on fs"},
         "/etc/beta.conf was not found on fs, this can happen."},
    };
    zu::unique_zui beta(zum_zul_info(zum, "beta"));
    ASSERT_TRUE(beta);
    for (const verify_case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(box);
        // Puts known text into the output pane before each case, so that a verification that
        // cleared or replaced it would be noticed.
        gtk_text_buffer_set_text(app->output_buffer, "earlier output\n", -1);
        std::string info, text, pane;
        dialog_script script(
            {{"Package Details", respond(GZUM_DETAILS_VERIFY_CONTENTS)},
             {"GZUM", read_then_respond(
                          [&](GtkDialog *d) {
                              info = dialog_text(d);
                              // Read while the message is still up, so it shows the pane as the
                              // verification left it.
                              pane = box.output();
                          },
                          GTK_RESPONSE_CANCEL)},
             {"Verify package contents",
              read_then_respond([&](GtkDialog *d) { text = dialog_text(d); }, GTK_RESPONSE_CANCEL)},
             {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
        // The record stays the same for all cases, because the changes touch only the files on
        // disk; the result has to come from comparing these with the stored hashes.
        EXPECT_EQ(gzum_app_details_dialog(GTK_WINDOW(app), beta.get(), nullptr),
                  GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(script.finished()) << script.failure();

        // The same line is expected in two places: at the very start of the message, and followed
        // by an empty line within the longer text. For the removed configuration it reads "rc of
        // zum_chkhash for beta: 1".
        const std::string rc = "rc of zum_chkhash for beta: " + std::to_string(c.rc) + "\n";
        EXPECT_TRUE(info.starts_with(rc)) << info;
        EXPECT_TRUE(text.starts_with("Verify contents of: beta\n")) << text;
        EXPECT_TRUE(contains(text, rc + "\n")) << text;
        for (const std::string &s : c.said) EXPECT_TRUE(contains(text, s)) << s << "\n" << text;
        for (const std::string &s : c.not_said) EXPECT_FALSE(contains(text, s)) << s;
        // The pane keeps the output of earlier commands.
        EXPECT_TRUE(contains(pane, "earlier output")) << pane;
        if (!c.logged.empty()) {
            const std::string log = read_file(box.work() + "/gzum.log");
            EXPECT_TRUE(contains(log, c.logged)) << log;
        }
    }
}

class GuiPackageFile : public GuiDetails {
  protected:
    // Answers "Open File" with path; the later steps follow.
    static dialog_script::step choose(const std::string &path) {
        // The path is captured by value because the step runs long after this function has
        // returned. While the path cannot be entered yet, the false asks for another try, and the
        // dialog is accepted only once it is in place.
        return {"Open File", [path](GtkDialog *d) {
                    // Typed into the location field: a pick in the list can be lost to a
                    // late focus change.
                    if (!enter_file(d, path)) return false;
                    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                    return true;
                }};
    }
};

TEST_F(GuiPackageFile, DetailsContentsAndInternalNames) {
    // Built to a path of its own and not followed by an index run, so the test reaches it through
    // the Open File dialog and not through a view.
    const std::string file = box.build({.name = "local",
                                        .version = "3.1",
                                        .data = {{"/opt/local.txt", "here\n"}},
                                        .description = "A local file"},
                                       box.tmp().file("local-3.1.zuk"));
    rows_t rows, internal;
    buttons_t buttons;
    std::string contents;
    // The response 0 is this dialog's Show Contents button, whose number differs from the one used
    // for an installed package. Here showing the contents also ends the details: the script closes
    // with Package contents, whereas the installed package's script had to answer Package Details
    // once more.
    dialog_script script(
        {choose(file),
         {"Package Details", read_then_respond(
                                 [&](GtkDialog *d) {
                                     rows = grid_rows(d);
                                     buttons = dialog_buttons(d);
                                 },
                                 GZUM_DETAILS_INTERNAL_NAMES)},
         {"Internal Data",
          read_then_respond([&](GtkDialog *d) { internal = grid_rows(d); }, GTK_RESPONSE_CANCEL)},
         {"Package Details", respond(0)},
         {"Package contents", read_then_respond([&](GtkDialog *d) { contents = dialog_text(d); },
                                                GTK_RESPONSE_CANCEL)}});
    gzum_app_view_file(app);
    EXPECT_TRUE(script.finished()) << script.failure();

    // Unlike catalogue and inventory records, whose Signature is "-", an opened file has its
    // signature checked, and a "Signed by" row comes with it. The rows about installation are
    // absent.
    EXPECT_EQ(labels_of(rows),
              (std::vector<std::string>{"Name", "Version", "Architecture", "Creator", "Description",
                                        "Signature", "Signed by", "Data Size"}))
        << testing::PrintToString(rows);
    EXPECT_EQ(value_of(rows, "Name"), "local");
    EXPECT_EQ(value_of(rows, "Version"), "3.1");
    EXPECT_EQ(value_of(rows, "Signature"), "Successfully verified");
    // The only file in the package holds "here" and a newline, which makes 5 bytes.
    EXPECT_EQ(value_of(rows, "Data Size"), pretty(5));
    EXPECT_EQ(buttons, (buttons_t{kClose,
                                  {"Show Contents", 0},
                                  {"Install", 1},
                                  {"View Internal Names", GZUM_DETAILS_INTERNAL_NAMES}}));
    bool names_it = false;
    for (const auto &[k, val] : internal) names_it = names_it || val == "local";
    EXPECT_TRUE(names_it) << testing::PrintToString(internal);
    EXPECT_TRUE(contains(contents, "local.txt")) << contents;
    // Nothing was installed by looking.
    EXPECT_FALSE(box.installed("local"));
}

TEST_F(GuiPackageFile, AnUnreadableFileShowsNothing) {
    const std::string file = box.tmp().write("broken.zuk", "EZUM20 this is not a package\n");
    bool details = false;
    // Two scripts run side by side. This one stands ready for a details dialog that should not
    // come; if it does, the dialog is noted and closed, so that the test fails instead of waiting
    // for an answer. Its own completion is not checked, because an unmet step is the expected
    // outcome.
    dialog_script watch({{"Package Details",
                          [&](GtkDialog *d) {
                              details = true;
                              gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                              return true;
                          }}},
                        std::chrono::seconds(5));
    dialog_script script({choose(file)});
    gzum_app_view_file(app);
    EXPECT_TRUE(script.finished()) << script.failure();
    // Gives a dialog that is still queued the chance to appear before its absence is checked.
    pump_pending();
    EXPECT_FALSE(details);
    // Asked without a title, so a dialog of another kind left open, such as the file chooser,
    // would count as well.
    EXPECT_TRUE(dialog_script::dialogs().empty());
}

} // namespace
} // namespace zumtest
