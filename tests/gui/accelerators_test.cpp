// The keyboard shortcuts of the menu items, typed into the main window: each does what its
// item does. (Ctrl+Q, which closes the window, is in close_test.cpp.)
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

class GuiAccelerators : public testing::Test {
  protected:
    void SetUp() override {
        box.standard_catalogue();
        app = box.start_and_wait();
        ASSERT_NE(app, nullptr);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
        v.emplace(app->view_install);
        ASSERT_TRUE(v->complete());
        // Realised and mapped, so that the shortcuts of its menus may act.
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app)); }));
    }
    // Types the key into the window with the package list focused (or the search field).
    bool type(guint keyval, GdkModifierType state, bool in_search = false) {
        GtkWidget *target = in_search ? v->search : GTK_WIDGET(v->tree);
        gtk_widget_grab_focus(target);
        EXPECT_TRUE(gtk_widget_is_focus(target));
        return send_key(GTK_WIDGET(app), keyval, state);
    }
    gui_box box;
    GzumApp *app = nullptr;
    std::optional<view_parts> v;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kCtrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

TEST_F(GuiAccelerators, ControlRRefreshes) {
    const std::size_t mark = box.pushed().size();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(type(GDK_KEY_r, kCtrl));
    EXPECT_EQ(app->busy, 1u);
    EXPECT_EQ(app->action, static_cast<uint32_t>(PZUM_ACTION_REFRESH));
    EXPECT_TRUE(wait_reloaded(box, mark));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, std::string("calling ") + PZUM_EXE + " refresh 2>&1\n")) << out;
    EXPECT_TRUE(seen(box.pushed_since(mark), "Refreshing catalogue..."));
    // Without Control the letter is no shortcut.
    type(GDK_KEY_r, GdkModifierType(0));
    EXPECT_EQ(app->busy, 0u);
}

TEST_F(GuiAccelerators, ControlAAndControlShiftATickAndUntickTheList) {
    EXPECT_TRUE(type(GDK_KEY_a, kCtrl));
    EXPECT_EQ(v->ticked().size(), kAvailable.size());
    EXPECT_TRUE(v->buttons_sensitive());
    EXPECT_TRUE(type(GDK_KEY_A, kCtrlShift));
    EXPECT_TRUE(v->ticked().empty());
    EXPECT_TRUE(v->buttons_insensitive());

    // In the search field Control+A selects the field's text, not the packages.
    gtk_entry_set_text(GTK_ENTRY(v->search), "lib");
    ASSERT_TRUE(pump_until([&] { return names_of(v->rows()).size() == 3; }));
    EXPECT_TRUE(type(GDK_KEY_a, kCtrl, true));
    EXPECT_TRUE(v->ticked().empty());
    int start = -1, end = -1;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(v->search), &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
}

TEST_F(GuiAccelerators, DialogShortcuts) {
    struct dialog_case {
        const char *what;
        guint keyval;
        GdkModifierType state;
        const char *title;
        int answer;
    };
    const std::vector<dialog_case> cases = {
        {"Ctrl+L, the action log", GDK_KEY_l, kCtrl, "ZUM Log", GTK_RESPONSE_CANCEL},
        {"Ctrl+O, a package file", GDK_KEY_o, kCtrl, "Open File", GTK_RESPONSE_CANCEL},
        {"F1, about", GDK_KEY_F1, GdkModifierType(0), "About GZUM", GTK_RESPONSE_DELETE_EVENT},
    };
    for (const dialog_case &c : cases) {
        SCOPED_TRACE(c.what);
        bool came = false;
        dialog_script script({{c.title, [&](GtkDialog *d) {
                                   came = true;
                                   gtk_dialog_response(d, c.answer);
                                   return true;
                               }}});
        EXPECT_TRUE(type(c.keyval, c.state));
        // Some run their own loop until answered, the about dialog is answered from this one.
        EXPECT_TRUE(pump_until([&] { return script.finished() || !script.failure().empty(); }));
        EXPECT_TRUE(came) << script.failure();
        pump_pending();
        EXPECT_TRUE(dialog_script::dialogs(c.title).empty());
        EXPECT_EQ(app->busy, 0u);
    }
}

} // namespace
} // namespace zumtest
