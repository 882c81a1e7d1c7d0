// The details dialog's links to the packages a package depends on and to those requiring it,
// and its size with many dependencies.
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-details-links.h"
#include "gui/gzum-details.h"

namespace zumtest {
namespace {

using rows_t = std::vector<std::pair<std::string, std::string>>;

// Gives the value of the first row with this label; "(none)" stands for a missing row, which an
// empty value would not tell apart from a blank one.
std::string value_of(const rows_t &rows, const std::string &label) {
    for (const auto &[l, v] : rows)
        if (l == label) return v;
    return "(none)";
}

// The links of the dialog's line that begins with title.
std::vector<GtkWidget *> links_after(GtkDialog *d, const std::string &title) {
    // The title must match the label's whole text. Its parent widget is taken as the line, and the
    // link buttons are collected from everything below that parent. An empty result means either
    // that the line is absent or that it holds no links.
    for (GtkWidget *l : descendants_of_type(GTK_WIDGET(d), GTK_TYPE_LABEL)) {
        if (label_text(l) != title) continue;
        std::vector<GtkWidget *> out;
        for (GtkWidget *b : descendants_of_type(gtk_widget_get_parent(l), GTK_TYPE_LINK_BUTTON))
            out.push_back(b);
        return out;
    }
    return {};
}

std::vector<std::string> texts(const std::vector<GtkWidget *> &ws) {
    std::vector<std::string> out;
    for (GtkWidget *w : ws) out.push_back(label_text(w));
    return out;
}

class GuiDetailsLinks : public testing::Test {
  protected:
    // The package "many" depends on part0 to part79, enough lines to outgrow a dialog that does
    // not scroll. It is built and indexed before the window starts, so the tests find it in the
    // install view.
    void SetUp() override {
        box.standard_catalogue();
        pkg_recipe many{.name = "many", .description = "Needs a great deal"};
        for (int i = 0; i < 80; ++i) many.depends.push_back("part" + std::to_string(i));
        box.build(many);
        box.index();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
    }
    // Takes the record pointer out of the row called name, or gives nullptr if the view does not
    // list it; the tests assert on that before they open a dialog with it.
    zuk_info *record(GzumPackageView *view, const std::string &name) {
        for (const row &r : view_parts(view).rows())
            if (r.name == name) return static_cast<zuk_info *>(r.record);
        return nullptr;
    }
    gui_box box;
    GzumApp *app = nullptr;
};

TEST_F(GuiDetailsLinks, DependenciesAndRequiredByLeadToTheirPackages) {
    zuk_info *delta = record(app->view_installed, "delta");
    ASSERT_NE(delta, nullptr);
    std::vector<std::string> depends, required, inner_required;
    rows_t inner;
    // The steps follow the nesting of the dialogs: the outer one for delta, the inner one for
    // epsilon with the same title, then the outer one again, which is still open once the inner
    // one has closed.
    dialog_script script({{"Package Details",
                           [&](GtkDialog *d) {
                               depends = texts(links_after(d, "Depends on:"));
                               required = texts(links_after(d, "Required by:"));
                               const auto links = links_after(d, "Depends on:");
                               // Without a link no inner dialog would come, so the outer one is
                               // cancelled here to let the call below return and the expectations
                               // fail instead of waiting.
                               if (links.empty()) {
                                   gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                                   return true;
                               }
                               // The link opens epsilon's own details over this dialog, from the
                               // main loop
                               // (a step's action cannot run a nested loop that the script must
                               // answer).
                               g_idle_add(
                                   [](gpointer link) {
                                       g_signal_emit_by_name(link, "clicked");
                                       // Removes the idle source after one run; otherwise the link
                                       // would be clicked again and again.
                                       return G_SOURCE_REMOVE;
                                   },
                                   links.front());
                               // The step counts as done although the dialog has had no response:
                               // it stays open beneath the inner one and is answered by the last
                               // step.
                               return true;
                           }},
                          // The inner dialog: the one showing epsilon.
                          {"Package Details",
                           [&](GtkDialog *) {
                               // Both dialogs carry the same title, so the one handed to the step
                               // may be the outer one. The open dialogs are searched for the one
                               // whose Name row says epsilon, and false asks for another try while
                               // it is not there yet.
                               for (GtkDialog *d : dialog_script::dialogs("Package Details")) {
                                   if (value_of(grid_rows(d), "Name") != "epsilon") continue;
                                   inner = grid_rows(d);
                                   inner_required = texts(links_after(d, "Required by:"));
                                   gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                                   return true;
                               }
                               return false;
                           }},
                          {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
    gzum_app_details_dialog(GTK_WINDOW(app), delta, nullptr);
    EXPECT_TRUE(script.finished()) << script.failure();
    EXPECT_EQ(depends, std::vector<std::string>{"epsilon"});
    // The one relation is checked from both ends: delta depends on epsilon and is required by
    // nothing, while epsilon is required by delta.
    EXPECT_TRUE(required.empty()) << testing::PrintToString(required);
    EXPECT_EQ(value_of(inner, "Name"), "epsilon");
    EXPECT_EQ(inner_required, std::vector<std::string>{"delta"});
}

TEST_F(GuiDetailsLinks, ManyDependenciesScrollAndTheButtonsStayOnScreen) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    zuk_info *many = record(app->view_install, "many");
    ASSERT_NE(many, nullptr);
    int height = 0, close_bottom = 0;
    std::size_t dependency_rows = 0;
    dialog_script script({{"Package Details", [&](GtkDialog *d) {
                               // An unmapped dialog has no final size yet, so the step is put off
                               // until it is on screen, and pending events are then handled before
                               // anything is measured.
                               if (!gtk_widget_get_mapped(GTK_WIDGET(d))) return false;
                               pump_pending();
                               height = gtk_widget_get_allocated_height(GTK_WIDGET(d));
                               GtkWidget *close =
                                   gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_CANCEL);
                               int x = 0, y = 0;
                               // Translates the button's top left corner into the dialog's
                               // coordinates; adding its height gives the lower edge. A button at
                               // y 560 that is 30 high ends at 590, which must not exceed the
                               // dialog's height.
                               gtk_widget_translate_coordinates(close, GTK_WIDGET(d), 0, 0, &x, &y);
                               close_bottom = y + gtk_widget_get_allocated_height(close);
                               for (const auto &r : grid_rows(d))
                                   if (r.first == "Dependency") ++dependency_rows;
                               gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                               return true;
                           }}});
    gzum_app_details_dialog(GTK_WINDOW(app), many, nullptr);
    EXPECT_TRUE(script.finished()) << script.failure();
    EXPECT_EQ(dependency_rows, 80u);
    // The screen of the tests is 1024 pixels high.
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 800);
    EXPECT_LE(close_bottom, height);
}

// The text of the "Package files" list that the "Show files" link of name's details opens.
std::string files_shown(GzumApp *app, zuk_info *zui) {
    std::string text;
    dialog_script script(
        {{"Package Details",
          [&](GtkDialog *d) {
              // Exactly one link is expected on the Files line. With any other number the dialog
              // is cancelled so that the call returns, and text stays empty.
              const auto links = links_after(d, "Files:");
              if (links.size() != 1) {
                  gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                  return true;
              }
              // Clicked from the main loop for the same reason as the dependency link above: the
              // list it opens has to be answered by the next step.
              g_idle_add(
                  [](gpointer link) {
                      g_signal_emit_by_name(link, "clicked");
                      return G_SOURCE_REMOVE;
                  },
                  links.front());
              return true;
          }},
         {"Package files",
          read_then_respond([&](GtkDialog *d) { text = dialog_text(d); }, GTK_RESPONSE_CANCEL)},
         {"Package Details", respond(GTK_RESPONSE_CANCEL)}});
    gzum_app_details_dialog(GTK_WINDOW(app), zui, nullptr);
    EXPECT_TRUE(script.finished()) << script.failure();
    return text;
}

TEST_F(GuiDetailsLinks, FilesOfAnInstalledAndOfACataloguePackage) {
    // Written after the installation and before the dialog opens, so the file differs from the
    // packaged one and must be listed as edited.
    box.put("/etc/beta.conf", "colour=green\n");
    zuk_info *beta = record(app->view_installed, "beta");
    ASSERT_NE(beta, nullptr);
    const std::string installed = files_shown(app, beta);
    EXPECT_TRUE(contains(installed, "/usr/bin/b-tool\n")) << installed;
    EXPECT_TRUE(contains(installed, "/etc/beta.conf (configuration, edited)\n")) << installed;

    // This package comes from the install view, so its list shows the catalogue's side of the same
    // dialog; just the path is looked for, without any remark on its state.
    zuk_info *gamma = record(app->view_install, "gamma-lib");
    ASSERT_NE(gamma, nullptr);
    const std::string catalogue = files_shown(app, gamma);
    EXPECT_TRUE(contains(catalogue, "/usr/lib/gamma.txt")) << catalogue;
}

// The name ends before a comparison sign as well as before a space, so "alpha>=1.0" gives "alpha"
// and "beta (>= 2)" gives "beta". An empty line gives an empty string, not a null pointer. The
// caller owns the result and releases it with g_free.
TEST(GuiDetailsLinksNames, AConstraintIsNotPartOfTheName) {
    for (const auto &[line, name] : std::vector<std::pair<std::string, std::string>>{
             {"alpha", "alpha"}, {"alpha>=1.0", "alpha"}, {"beta (>= 2)", "beta"}, {"", ""}}) {
        char *n = gzum_details_dependency_name(line.c_str());
        EXPECT_EQ(n, name) << line;
        g_free(n);
    }
}

} // namespace
} // namespace zumtest
