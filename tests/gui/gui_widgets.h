// Reaching into a running GTK window from a test: the main loop pumped until something
// holds, widgets found by type and text, rows of tree views, keys, screenshots.
#ifndef ZUM_TESTS_GUI_GUI_WIDGETS_H
#define ZUM_TESTS_GUI_GUI_WIDGETS_H

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

namespace zumtest {

// A generous guard against a window that never gets there; never a measurement.
inline constexpr std::chrono::seconds kPatience{120};

// Runs the main loop until done() holds; false when the guard ran out first. A ticking
// source keeps the loop waking, so a condition that no event announces is seen too.
inline bool pump_until(const std::function<bool()> &done,
                       std::chrono::seconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

// Handles whatever is pending without waiting.
inline void pump_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Every widget below root (internal children included), depth first, root first.
inline std::vector<GtkWidget *> descendants(GtkWidget *root) {
    std::vector<GtkWidget *> out;
    std::vector<GtkWidget *> todo = {root};
    while (!todo.empty()) {
        GtkWidget *w = todo.back();
        todo.pop_back();
        out.push_back(w);
        if (!GTK_IS_CONTAINER(w)) continue;
        std::vector<GtkWidget *> kids;
        gtk_container_forall(
            GTK_CONTAINER(w),
            [](GtkWidget *child, gpointer data) {
                static_cast<std::vector<GtkWidget *> *>(data)->push_back(child);
            },
            &kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(*it);
    }
    return out;
}

inline std::vector<GtkWidget *> descendants_of_type(GtkWidget *root, GType type) {
    std::vector<GtkWidget *> out;
    for (GtkWidget *w : descendants(root))
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) out.push_back(w);
    return out;
}

inline GtkWidget *first_of_type(GtkWidget *root, GType type) {
    for (GtkWidget *w : descendants(root))
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
    return nullptr;
}

inline std::string label_text(GtkWidget *w) {
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_BUTTON(w)) {
        if (const char *l = gtk_button_get_label(GTK_BUTTON(w))) return l;
        // A button made of an icon and a label keeps its text in a child label.
        if (GtkWidget *inner = first_of_type(w, GTK_TYPE_LABEL))
            return gtk_label_get_text(GTK_LABEL(inner));
        return "";
    }
    if (GTK_IS_MENU_ITEM(w)) {
        // The text shown, without the mark of a mnemonic.
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        if (child && GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
        if (const char *l = gtk_menu_item_get_label(GTK_MENU_ITEM(w))) return l;
    }
    return "";
}

// The first widget of type below root whose label reads text.
inline GtkWidget *find_labelled(GtkWidget *root, GType type, const std::string &text) {
    for (GtkWidget *w : descendants_of_type(root, type))
        if (label_text(w) == text) return w;
    return nullptr;
}

// Whether w would be seen: it and every parent up to the window are visible.
inline bool shown(GtkWidget *w) {
    for (; w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_visible(w)) return false;
    return true;
}

// A menu item anywhere in a menu bar, submenus included.
inline GtkWidget *find_menu_item(GtkWidget *menubar, const std::string &text) {
    std::vector<GtkWidget *> todo = {menubar};
    while (!todo.empty()) {
        GtkWidget *w = todo.back();
        todo.pop_back();
        for (GtkWidget *d : descendants(w)) {
            if (!GTK_IS_MENU_ITEM(d)) continue;
            if (label_text(d) == text) return d;
            if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(d))) todo.push_back(sub);
        }
    }
    return nullptr;
}

inline std::string buffer_text(GtkTextBuffer *buffer) {
    if (!buffer) return "";
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    char *t = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

// One row of a tree model: its strings by column (the booleans as "1" or "0").
struct row {
    std::string name, version, description;
    bool ticked = false;
    std::string path;       // in the model it was read from
    void *record = nullptr; // the package record the row stands for
};

inline std::vector<row> rows_of(GtkTreeModel *model) {
    std::vector<row> out;
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        char *n = nullptr, *v = nullptr, *d = nullptr;
        gboolean t = FALSE;
        gpointer rec = nullptr;
        gtk_tree_model_get(model, &it, 0, &n, 1, &v, 2, &d, 3, &t, 4, &rec, -1);
        char *p = gtk_tree_model_get_string_from_iter(model, &it);
        out.push_back({n ? n : "", v ? v : "", d ? d : "", t != FALSE, p ? p : "", rec});
        g_free(n);
        g_free(v);
        g_free(d);
        g_free(p);
    }
    return out;
}

inline std::vector<std::string> names_of(const std::vector<row> &rows) {
    std::vector<std::string> out;
    for (const row &r : rows) out.push_back(r.name);
    return out;
}

// "name version" of every row, for lists that hold several versions of a name.
inline std::vector<std::string> name_versions_of(const std::vector<row> &rows) {
    std::vector<std::string> out;
    for (const row &r : rows) out.push_back(r.name + " " + r.version);
    return out;
}

// A key press delivered to w as the toolkit would deliver it; true when a handler took it.
inline bool send_key(GtkWidget *w, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkWindow *window = gtk_widget_get_window(w);
    if (!window) return false;
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(window));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.state = state;
    GdkDisplay *display = gtk_widget_get_display(w);
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) &&
        n > 0) {
        ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        ev->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    const bool taken = gtk_widget_event(w, ev) != FALSE;
    gdk_event_free(ev);
    return taken;
}

// Counts the frames a window has drawn, so a screenshot waits for a fresh one.
class draw_counter {
  public:
    explicit draw_counter(GtkWidget *w) : widget_(w) {
        id_ = g_signal_connect_after(w, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer n) {
                                         ++*static_cast<int *>(n);
                                         return FALSE;
                                     }),
                                     &count_);
    }
    ~draw_counter() { g_signal_handler_disconnect(widget_, id_); }
    draw_counter(const draw_counter &) = delete;
    draw_counter &operator=(const draw_counter &) = delete;
    int count() const { return count_; }

  private:
    GtkWidget *widget_;
    gulong id_ = 0;
    int count_ = 0;
};

// Saves what the X server shows of w's window as a PNG; the reason when it cannot.
inline std::string save_screenshot(GtkWidget *w, const std::string &path) {
    GdkWindow *window = gtk_widget_get_window(w);
    if (!window) return "the window is not realised";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    GdkPixbuf *pix = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                gdk_window_get_height(window));
    if (!pix) return "no pixels could be read from the window";
    GError *err = nullptr;
    const gboolean ok = gdk_pixbuf_save(pix, path.c_str(), "png", &err, nullptr);
    g_object_unref(pix);
    std::string why;
    if (!ok) why = err ? err->message : "gdk_pixbuf_save failed";
    g_clear_error(&err);
    return why;
}

// Draws w afresh and saves it (see save_screenshot); "" on success.
inline std::string screenshot_after_draw(GtkWidget *w, const std::string &path) {
    draw_counter frames(w);
    gtk_widget_queue_draw(w);
    if (!pump_until([&] { return frames.count() > 0; }, std::chrono::seconds(30)))
        return "the window was never drawn";
    pump_pending();
    return save_screenshot(w, path);
}

// Types path into the location field of the file chooser d, as a user typing "/" would;
// true once the chooser names that file. Selecting it in the list instead is not enough: the
// chooser answers from the widget that holds the focus, and a focus change arriving from the
// X server after the answer can leave it naming nothing.
inline bool enter_file(GtkDialog *d, const std::string &path) {
    gchar *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    const bool ready = now && path == now;
    g_free(now);
    if (!ready)
        if (GtkWidget *w = first_of_type(GTK_WIDGET(d), GTK_TYPE_FILE_CHOOSER_WIDGET))
            g_signal_emit_by_name(w, "location-popup", path.c_str());
    return ready;
}

} // namespace zumtest

#endif
