// The plan dialog: a list of the packages with what happens to each and why, the totals, and
// the notes pzum makes about configuration files and held updates.
#include "gui/gzum-plan-dialog.h"

#include <glib/gi18n.h>

#include <cstdlib>
#include <string>

#include "foundation/log.h"

namespace {

// Turns the reply to a package change command into a modal dialog and a yes or no answer.
// gzum_plan_approved reads the reply, settles an empty plan without asking, and otherwise runs the
// dialog that gzum_plan_dialog_new builds. That dialog holds either the plan, laid out by
// add_plan, or the messages explaining why there is none. The small text helpers turn entry fields
// into cell strings for entries_view, whose columns follow the order of this enum.
enum { COL_CHANGE, COL_NAME, COL_VERSION, COL_WHY, COL_DOWNLOAD, COL_DISK, N_COLS };

// Drops the sign, since a negative number cast to guint64 would become an enormous size. Callers
// for whom direction matters put it into words, as disk_text does.
std::string size_text(int64_t bytes) {
    gchar *s = g_format_size(static_cast<guint64>(std::llabs(bytes)));
    std::string out = s;
    g_free(s);
    return out;
}

// The installed size after minus before, as a user reads it.
std::string disk_text(int64_t change) {
    if (change == 0) return _("no change");
    // The sign picks the wording and size_text supplies the magnitude: -2000000 reads "2.0 MB
    // freed", 2000000 reads "2.0 MB more".
    gchar *s =
        g_strdup_printf(change > 0 ? _("%s more") : _("%s freed"), size_text(change).c_str());
    std::string out = s;
    g_free(s);
    return out;
}

const char *change_word(const std::string &action) {
    if (action == "install") return _("Install");
    if (action == "upgrade") return _("Upgrade");
    if (action == "downgrade") return _("Downgrade");
    if (action == "reinstall") return _("Reinstall");
    if (action == "remove") return _("Remove");
    // An action not listed above is shown untranslated. The pointer then belongs to the caller's
    // string, so it must be used while that string is alive.
    return action.c_str();
}

std::string version_text(const gz::plan_entry &e) {
    // The arrow appears only when both versions are known and differ: 1.0 and 1.1 give "1.0 →
    // 1.1". A reinstall with equal versions shows one of them, and an entry with no new version
    // falls back to the old one.
    if (!e.old_version.empty() && !e.new_version.empty() && e.old_version != e.new_version)
        return e.old_version + " \u2192 " + e.new_version;
    return e.new_version.empty() ? e.old_version : e.new_version;
}

// A direct request wins over needed_by, so the package that pulled an entry in is named only when
// the user did not ask for that entry.
std::string why_text(const gz::plan_entry &e) {
    if (e.requested) return _("requested");
    gchar *s = nullptr;
    if (e.action == "remove")
        s = g_strdup_printf(_("installed only for %s"), e.needed_by.c_str());
    else
        s = g_strdup_printf(_("needed by %s"), e.needed_by.c_str());
    std::string out = s;
    g_free(s);
    return out;
}

GtkWidget *entries_view(const gz::change_plan &plan) {
    GtkListStore *store = gtk_list_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (const gz::plan_entry &e : plan.entries) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        const std::string name = e.variant.empty() ? e.name : e.name + " (" + e.variant + ")";
        // The temporary strings live until this whole call ends, and the store copies
        // G_TYPE_STRING values, so nothing here needs freeing. The -1 ends the column list.
        gtk_list_store_set(store, &it, COL_CHANGE, change_word(e.action), COL_NAME, name.c_str(),
                           COL_VERSION, version_text(e).c_str(), COL_WHY, why_text(e).c_str(),
                           COL_DOWNLOAD,
                           e.download_size > 0 ? size_text(e.download_size).c_str() : "", COL_DISK,
                           disk_text(e.size_change).c_str(), -1);
    }
    GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The tree view holds its own reference to the model; dropping this one lets the store go away
    // with the view.
    g_object_unref(store);
    // Titles are matched to model columns by position, because the loop uses the same index for
    // title, text and sort column. A new column must be added at the same place here and in the
    // enum.
    const char *titles[N_COLS] = {_("Change"), _("Package"),  _("Version"),
                                  _("Why"),    _("Download"), _("Disk space")};
    for (int c = 0; c < N_COLS; ++c) {
        GtkTreeViewColumn *col = gtk_tree_view_column_new_with_attributes(
            titles[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
        gtk_tree_view_column_set_resizable(col, TRUE);
        gtk_tree_view_column_set_sort_column_id(col, c);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), col);
    }
    return tree;
}

GtkWidget *note(const std::string &text, bool bold = false) {
    GtkWidget *l = gtk_label_new(nullptr);
    if (bold) {
        // Escaping keeps characters such as & or < in the text from being parsed as markup. The
        // plain branch needs none, as it sets literal text.
        gchar *m = g_markup_printf_escaped("<b>%s</b>", text.c_str());
        gtk_label_set_markup(GTK_LABEL(l), m);
        g_free(m);
    } else {
        gtk_label_set_text(GTK_LABEL(l), text.c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_selectable(GTK_LABEL(l), TRUE);
    return l;
}

void add_plan(GtkBox *box, const gz::change_plan &plan) {
    gtk_box_pack_start(box, note(_("pzum will make these changes:"), true), FALSE, FALSE, 0);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroll), entries_view(plan));
    // Only the list is packed to expand, so extra window height goes to it and the notes below
    // keep their natural size.
    gtk_box_pack_start(box, scroll, TRUE, TRUE, 0);

    gchar *totals =
        g_strdup_printf(_("Download: %s. Disk space: %s."), size_text(plan.download_size).c_str(),
                        disk_text(plan.size_change).c_str());
    gtk_box_pack_start(box, note(totals), FALSE, FALSE, 0);
    g_free(totals);

    if (!plan.conf_new.empty()) {
        gtk_box_pack_start(box,
                           note(_("Configuration files you changed stay as they are; the new "
                                  "versions are written beside them:"),
                                true),
                           FALSE, FALSE, 0);
        std::string lines;
        for (const gz::plan_conf_new &c : plan.conf_new)
            lines += c.new_version_path + " (" + c.package + ")\n";
        // Every line was added with a newline; dropping the last avoids a blank line at the end of
        // the label.
        if (!lines.empty()) lines.pop_back();
        gtk_box_pack_start(box, note(lines), FALSE, FALSE, 0);
    }
    if (!plan.held_back.empty()) {
        gtk_box_pack_start(box, note(_("Updates held back:"), true), FALSE, FALSE, 0);
        std::string lines;
        for (const gz::plan_held_back &h : plan.held_back) {
            lines += h.name + " " + h.installed_version;
            // With a new version known, a line reads "foo 1.0 → 1.2: reason"; without one, the
            // arrow is left out.
            if (!h.new_version.empty()) lines += " \u2192 " + h.new_version;
            lines += ": " + h.reason + "\n";
        }
        if (!lines.empty()) lines.pop_back();
        gtk_box_pack_start(box, note(lines), FALSE, FALSE, 0);
    }
}

} // namespace

// The caller runs and destroys the returned dialog. Apply is offered only when the reply holds a
// plan, so a refused change can only be left.
GtkWidget *gzum_plan_dialog_new(GtkWindow *parent, const gz::plan_reply &reply, const char *intro) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _(GZUM_PLAN_DIALOG_TITLE), parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("Back"),
        GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 720, 420);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_box_pack_start(GTK_BOX(content), box, TRUE, TRUE, 0);
    // A null intro means no introduction; it must not reach note(), which would build a
    // std::string from it.
    if (intro) gtk_box_pack_start(GTK_BOX(box), note(intro), FALSE, FALSE, 0);

    if (reply.plan) {
        add_plan(GTK_BOX(box), *reply.plan);
        GtkWidget *apply =
            gtk_dialog_add_button(GTK_DIALOG(dialog), _("Apply"), GTK_RESPONSE_APPLY);
        gtk_style_context_add_class(gtk_widget_get_style_context(apply), "suggested-action");
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
    } else {
        gtk_box_pack_start(GTK_BOX(box), note(_("pzum cannot make this change:"), true), FALSE,
                           FALSE, 0);
        GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget *view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
        // Validation leaves end at the first invalid byte, or at the end of the text if all is
        // valid. Three good bytes before a bad one therefore give a length of 3, and the text
        // buffer receives only valid UTF-8.
        const gchar *end = nullptr;
        // pzum escapes what it prints; anything else is shown as far as it is valid.
        g_utf8_validate(reply.messages.c_str(), static_cast<gssize>(reply.messages.size()), &end);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                 reply.messages.c_str(),
                                 static_cast<gint>(end - reply.messages.c_str()));
        gtk_container_add(GTK_CONTAINER(scroll), view);
        gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    }
    // Only the content is shown here; the dialog window itself appears when gtk_dialog_run shows
    // it.
    gtk_widget_show_all(content);
    return dialog;
}

gboolean gzum_plan_approved(GtkWindow *parent, const std::string &change_command, gboolean unasked,
                            const char *intro) {
    const gz::plan_reply reply = gz::read_plan(change_command);
    // Nothing would change, so no dialog opens: the answer is yes for a change the user asked for
    // and no for an unasked one.
    if (reply.plan && reply.plan->empty()) return !unasked;
    zlog(LOG_LVL_DEBUG, "gzum_plan_approved: Showing the plan of %s", change_command.c_str());
    GtkWidget *dialog = gzum_plan_dialog_new(parent, reply, intro);
    // Closing the window destroys the dialog with it, in the middle of its loop.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The weak pointer has set dialog to null if it was destroyed during the loop, so it is not
    // destroyed twice.
    if (dialog) {
        // The weak pointer refers to a local variable, so it is removed before that variable goes
        // out of scope.
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        gtk_widget_destroy(dialog);
    }
    // Any other response, including Back or closing the dialog, counts as refusal.
    return response == GTK_RESPONSE_APPLY;
}
