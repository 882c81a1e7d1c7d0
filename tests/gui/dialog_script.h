// Answering the dialogs a window runs in nested main loops: each step waits for a dialog
// with its title and acts on it (reads it, presses a button). A guard closes whatever is
// left open when a step never comes, so a wrong flow fails instead of hanging.
#ifndef ZUM_TESTS_GUI_DIALOG_SCRIPT_H
#define ZUM_TESTS_GUI_DIALOG_SCRIPT_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "gui/gui_widgets.h"

namespace zumtest {

class dialog_script {
  public:
    // Acts on the dialog; false to be called again on the next tick (not ready yet).
    using action = std::function<bool(GtkDialog *)>;
    struct step {
        std::string title;
        action act;
    };

    explicit dialog_script(std::vector<step> steps, std::chrono::seconds patience = kPatience)
        : steps_(std::move(steps)), deadline_(std::chrono::steady_clock::now() + patience) {
        source_ = g_timeout_add(20, &dialog_script::tick, this);
    }
    ~dialog_script() {
        if (source_) g_source_remove(source_);
    }
    dialog_script(const dialog_script &) = delete;
    dialog_script &operator=(const dialog_script &) = delete;

    bool finished() const { return next_ == steps_.size() && failure_.empty(); }
    // What went wrong, or "".
    const std::string &failure() const { return failure_; }

    // The shown dialogs with title, newest first.
    static std::vector<GtkDialog *> dialogs(const std::string &title = "") {
        std::vector<GtkDialog *> out;
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
            const char *t = gtk_window_get_title(GTK_WINDOW(w));
            if (title.empty() || (t && title == t)) out.push_back(GTK_DIALOG(w));
        }
        g_list_free(all);
        return out;
    }

  private:
    static gboolean tick(gpointer self_ptr) {
        auto *self = static_cast<dialog_script *>(self_ptr);
        if (std::chrono::steady_clock::now() > self->deadline_) return self->give_up();
        if (self->next_ == self->steps_.size()) return G_SOURCE_CONTINUE;
        const step &s = self->steps_[self->next_];
        const std::vector<GtkDialog *> found = dialogs(s.title);
        if (found.empty()) return G_SOURCE_CONTINUE;
        // The next action may run a nested loop of its own; the step counts as taken first.
        const std::size_t index = self->next_++;
        if (!self->steps_[index].act(found.front())) self->next_ = index;
        return G_SOURCE_CONTINUE;
    }

    gboolean give_up() {
        if (failure_.empty())
            failure_ = next_ < steps_.size()
                           ? "no dialog \"" + steps_[next_].title + "\" came (step " +
                                 std::to_string(next_ + 1) + ")"
                           : "dialogs stayed open after the last step";
        const std::vector<GtkDialog *> open = dialogs();
        if (open.empty()) {
            source_ = 0;
            return G_SOURCE_REMOVE;
        }
        gtk_dialog_response(open.front(), GTK_RESPONSE_DELETE_EVENT);
        return G_SOURCE_CONTINUE;
    }

    std::vector<step> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::string failure_;
    guint source_ = 0;
};

// A step action that presses the button of response id.
inline dialog_script::action respond(int id) {
    return [id](GtkDialog *d) {
        gtk_dialog_response(d, id);
        return true;
    };
}

// A step action that reads the dialog with look, then presses the button of response id.
inline dialog_script::action read_then_respond(std::function<void(GtkDialog *)> look, int id) {
    return [look = std::move(look), id](GtkDialog *d) {
        look(d);
        gtk_dialog_response(d, id);
        return true;
    };
}

// A step action that waits until the dialog has drawn itself, saves a screenshot of it to
// path (why_not gets the reason it failed, or ""), then acts with next.
inline dialog_script::action screenshot_then(const std::string &path, std::string &why_not,
                                             dialog_script::action next) {
    return [path, &why_not, next = std::move(next)](GtkDialog *d) {
        constexpr const char *kDrawn = "zumtest-drawn";
        if (!g_object_get_data(G_OBJECT(d), kDrawn)) {
            if (!g_object_get_data(G_OBJECT(d), "zumtest-watched")) {
                g_object_set_data(G_OBJECT(d), "zumtest-watched", GINT_TO_POINTER(1));
                g_signal_connect_after(
                    d, "draw", G_CALLBACK(+[](GtkWidget *w, cairo_t *, gpointer) {
                        g_object_set_data(G_OBJECT(w), kDrawn, GINT_TO_POINTER(1));
                        return FALSE;
                    }),
                    nullptr);
                gtk_widget_queue_draw(GTK_WIDGET(d));
            }
            return false;
        }
        why_not = save_screenshot(GTK_WIDGET(d), path);
        return next(d);
    };
}

inline bool inside_button(GtkWidget *w) {
    for (w = gtk_widget_get_parent(w); w; w = gtk_widget_get_parent(w))
        if (GTK_IS_BUTTON(w)) return true;
    return false;
}

// The rows of the first grid of a dialog: the label of column 0 and the text of column 1.
inline std::vector<std::pair<std::string, std::string>> grid_rows(GtkDialog *d) {
    GtkWidget *grid = first_of_type(GTK_WIDGET(d), GTK_TYPE_GRID);
    std::vector<std::pair<std::string, std::string>> rows;
    if (!grid) return rows;
    for (GtkWidget *child : descendants(grid)) {
        if (gtk_widget_get_parent(child) != grid) continue;
        gint left = 0, top = 0;
        gtk_container_child_get(GTK_CONTAINER(grid), child, "left-attach", &left, "top-attach",
                                &top, nullptr);
        if (top < 0) continue;
        if (rows.size() <= static_cast<std::size_t>(top)) rows.resize(top + 1);
        std::string text =
            GTK_IS_ENTRY(child) ? gtk_entry_get_text(GTK_ENTRY(child)) : label_text(child);
        (left == 0 ? rows[top].first : rows[top].second) = text;
    }
    return rows;
}

// Whether every text entry of the dialog's grid is read-only and out of the focus chain.
inline bool grid_entries_read_only(GtkDialog *d) {
    for (GtkWidget *e : descendants_of_type(GTK_WIDGET(d), GTK_TYPE_ENTRY))
        if (gtk_editable_get_editable(GTK_EDITABLE(e)) || gtk_widget_get_can_focus(e)) return false;
    return true;
}

// The dialog's buttons as (label, response), ordered by response.
inline std::vector<std::pair<std::string, int>> dialog_buttons(GtkDialog *d) {
    std::vector<std::pair<std::string, int>> out;
    for (GtkWidget *b : descendants_of_type(GTK_WIDGET(d), GTK_TYPE_BUTTON)) {
        const int id = gtk_dialog_get_response_for_widget(d, b);
        if (id != GTK_RESPONSE_NONE) out.emplace_back(label_text(b), id);
    }
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.second < b.second; });
    return out;
}

// The text shown by the dialog: its text view's buffer, or else its labels outside buttons.
inline std::string dialog_text(GtkDialog *d) {
    if (GtkWidget *view = first_of_type(GTK_WIDGET(d), GTK_TYPE_TEXT_VIEW))
        return buffer_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
    std::string text;
    for (GtkWidget *l : descendants_of_type(GTK_WIDGET(d), GTK_TYPE_LABEL))
        if (!inside_button(l)) text += gtk_label_get_text(GTK_LABEL(l));
    return text;
}

} // namespace zumtest

#endif
