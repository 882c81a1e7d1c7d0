// The window follows the theme: the icons it shows are symbolic (drawn in the theme's text
// colour, sharp at any scale), and nothing paints a colour of its own, so under the dark
// variant of the theme the lists are dark too.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

bool in_tree_view(GtkWidget *w) {
    for (w = gtk_widget_get_parent(w); w; w = gtk_widget_get_parent(w))
        if (GTK_IS_TREE_VIEW(w)) return true;
    return false;
}

// The icon names of the images under w (but the sort arrows of list headers, which the
// theme's style sheet draws).
std::vector<std::string> icon_names(GtkWidget *w) {
    std::vector<std::string> out;
    for (GtkWidget *image : descendants_of_type(w, GTK_TYPE_IMAGE)) {
        if (gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_ICON_NAME) continue;
        if (in_tree_view(image)) continue;
        const gchar *name = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
        if (name) out.emplace_back(name);
    }
    return out;
}

// The brightness (0 to 255) of the pixel of the saved screenshot at x, y.
int brightness(const std::string &png, int x, int y) {
    GError *err = nullptr;
    GdkPixbuf *pix = gdk_pixbuf_new_from_file(png.c_str(), &err);
    if (!pix) {
        ADD_FAILURE() << (err ? err->message : "cannot read " + png);
        g_clear_error(&err);
        return -1;
    }
    const guchar *p = gdk_pixbuf_get_pixels(pix) + y * gdk_pixbuf_get_rowstride(pix) +
                      x * gdk_pixbuf_get_n_channels(pix);
    const int level = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    g_object_unref(pix);
    return level;
}

TEST(GuiTheme, SymbolicIconsAndTheThemesColours) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);

    gzum_app_preferences_dialog(app);
    pump_pending();
    std::vector<std::string> names = icon_names(GTK_WIDGET(app));
    const auto prefs = dialog_script::dialogs("GZUM Preferences");
    ASSERT_EQ(prefs.size(), 1u);
    for (const std::string &n : icon_names(GTK_WIDGET(prefs.front()))) names.push_back(n);
    gtk_widget_destroy(GTK_WIDGET(prefs.front()));
    EXPECT_FALSE(names.empty());
    for (const std::string &n : names) EXPECT_TRUE(n.ends_with("-symbolic")) << n;

    // An empty part of the list, light and then dark.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 0);
    GtkSettings *settings = gtk_settings_get_default();
    const std::string light = std::string(GZUM_TEST_OUTPUT) + "/main-window-light.png";
    const std::string dark = std::string(GZUM_TEST_OUTPUT) + "/main-window-dark.png";
    ASSERT_EQ(screenshot_after_draw(GTK_WIDGET(app), light), "");
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    pump_pending();
    // The first drawing after the switch may still be under way in parts.
    ASSERT_EQ(screenshot_after_draw(GTK_WIDGET(app), dark), "");
    ASSERT_EQ(screenshot_after_draw(GTK_WIDGET(app), dark), "");
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    pump_pending();
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view_parts(app->view_updates).tree), &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view_parts(app->view_updates).tree),
                                     GTK_WIDGET(app), a.width / 2, a.height - 10, &x, &y);
    EXPECT_GT(brightness(light, x, y), 160);
    EXPECT_LT(brightness(dark, x, y), 100);
}

} // namespace
} // namespace zumtest
