// The history window reads pzum's history as JSON (`history`, then `history ID` for the row
// chosen); Undo hands the id to `pzum undo`, which plans and runs like every change.
#include "gui/gzum-history-window.h"

#include <glib/gi18n.h>

#include "engine/zuk_info.h"
#include "foundation/log.h"
#include "gui/gzum-change.h"
#include "gui/gzum-cmdline.h"
#include "gui/gzum-json.h"
#include "gui/gzum-pzum-query.h"
#include "gui/gzum-pzum-run.h"

namespace {

// Lists past transactions, shows the packages of the one chosen and can start undoing it.
// gzum_history_window_show fills the upper list once; each change of selection then makes
// on_chosen query pzum by id and refill the lower list. The handlers share state only through the
// dialog, where the lower store, the upper list and the Undo button are kept as object data. The
// chosen id is not stored: gzum_history_window_chosen reads it from the selection whenever it is
// needed.
enum { T_ID, T_TIME, T_USER, T_REQUEST, T_RESULT, T_CHANGES, T_COLS };
// As with the transaction columns, the order has to match the titles and the store's types in
// gzum_history_window_show, since list_view pairs them by number. The last entry is the column
// count.
enum { P_ACTION, P_NAME, P_VERSION, P_WHY, P_DONE, P_COLS };

constexpr const char *kList = "gzum-history-list";
constexpr const char *kPackages = "gzum-history-packages";
constexpr const char *kUndo = "gzum-history-undo";

// args follows "history" directly and so brings its own leading space: an empty string asks for
// the list, " -- 'ID'" for one transaction.
std::optional<gz::json_value> history_json(const std::string &args) {
    const gz::query_result r = gz::pzum_query(gz::program_word() + " --format json history" + args);
    if (r.exit_status != 0) return std::nullopt;
    return gz::json_document_in(r.out);
}

std::string time_text(int64_t seconds) {
    // A missing or zero time gives an empty cell instead of a date in 1970.
    if (seconds <= 0) return "";
    GDateTime *t = g_date_time_new_from_unix_local(seconds);
    if (!t) return "";
    gchar *s = g_date_time_format(t, "%Y-%m-%d %H:%M:%S");
    std::string out = s ? s : "";
    g_free(s);
    g_date_time_unref(t);
    return out;
}

// Counts of 2 for install, 0 for remove and 1 for upgrade read "2 install, 1 upgrade"; actions
// that touched nothing are left out.
std::string counts_text(const gz::json_value &counts) {
    std::string out;
    for (const auto &[action, n] : counts.members()) {
        if (n.number() <= 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(n.number()) + " " + action;
    }
    return out;
}

GtkWidget *list_view(GtkListStore *store, const char *const *titles, int n) {
    GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    for (int c = 0; c < n; ++c) {
        // View column c shows and sorts by model column c. The titles were only marked for
        // translation and are translated here.
        GtkTreeViewColumn *col = gtk_tree_view_column_new_with_attributes(
            _(titles[c]), gtk_cell_renderer_text_new(), "text", c, nullptr);
        gtk_tree_view_column_set_resizable(col, TRUE);
        gtk_tree_view_column_set_sort_column_id(col, c);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), col);
    }
    return tree;
}

GtkWidget *scrolled(GtkWidget *child) {
    GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(s), child);
    return s;
}

void fill_transactions(GtkListStore *store) {
    // When the history cannot be read, the window still opens, with an empty list.
    const auto doc = history_json("");
    if (!doc) return;
    const auto &all = (*doc)["transactions"].items();
    // Newest first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const gz::json_value &t = *it;
        std::string user = t["user"].str();
        // When the transaction was made for someone else, both are shown, as in "root (guest)".
        if (!t["for_user"].str().empty()) user += " (" + t["for_user"].str() + ")";
        GtkTreeIter row;
        gtk_list_store_append(store, &row);
        // The temporary strings live until the end of this statement, and the store copies them.
        // The -1 ends the list of columns.
        gtk_list_store_set(store, &row, T_ID, std::to_string(t["id"].number()).c_str(), T_TIME,
                           time_text(t["start"].number()).c_str(), T_USER, user.c_str(), T_REQUEST,
                           t["command_line"].str().c_str(), T_RESULT, t["result"].str().c_str(),
                           T_CHANGES, counts_text(t["counts"]).c_str(), -1);
    }
}

void fill_packages(GtkListStore *store, const std::string &id) {
    // Cleared before anything can fail, so the packages of an earlier choice never stay under a
    // new one.
    gtk_list_store_clear(store);
    if (id.empty()) return;
    const auto doc = history_json(" -- " + gz::shell_quoted(id));
    if (!doc) return;
    for (const gz::json_value &p : (*doc)["transaction"]["packages"].items()) {
        const std::string from = p["old_version"].str(), to = p["new_version"].str();
        // Versions 1.0 and 1.1 give both with an arrow between them. Equal versions are shown
        // once, and when only one side is known, as for a package added or removed, that one
        // stands alone.
        const std::string version = !from.empty() && !to.empty() && from != to
                                        ? from + " \u2192 " + to
                                        : (to.empty() ? from : to);
        // A reason other than "dependency" counts as requested. The package that needed this one
        // follows in brackets when it is named.
        std::string why = p["reason"].str() == "dependency" ? _("dependency") : _("requested");
        if (!p["needed_by"].str().empty()) why += " (" + p["needed_by"].str() + ")";
        GtkTreeIter row;
        gtk_list_store_append(store, &row);
        gtk_list_store_set(store, &row, P_ACTION, p["action"].str().c_str(), P_NAME,
                           p["name"].str().c_str(), P_VERSION, version.c_str(), P_WHY, why.c_str(),
                           P_DONE, p["done"].boolean() ? _("yes") : _("no"), -1);
    }
}

void on_chosen(GtkTreeSelection *selection, gpointer dialog) {
    auto *packages = static_cast<GtkListStore *>(g_object_get_data(G_OBJECT(dialog), kPackages));
    const std::string id = gzum_history_window_chosen(GTK_WIDGET(dialog));
    (void)selection;
    // This also runs when the selection is cleared; the empty id then empties the lower list and
    // turns Undo off.
    fill_packages(packages, id);
    GtkWidget *undo = GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), kUndo));
    gtk_widget_set_sensitive(undo, !id.empty() && gzum_change_can_start());
}

// Undo waits for a transaction to be chosen, besides a free window and the rights.
gboolean undo_ready(GtkWidget *undo) {
    // The button's top-level window is the dialog, which carries the list, so the button alone is
    // enough to find the choice.
    return !gzum_history_window_chosen(gtk_widget_get_toplevel(undo)).empty();
}

void on_response(GtkDialog *dialog, int response, gpointer) {
    if (response == GZUM_HISTORY_UNDO) {
        // Read before the dialog is destroyed, since the id comes from its list. It is not const
        // because undo.name points into its buffer.
        std::string id = gzum_history_window_chosen(GTK_WIDGET(dialog));
        if (id.empty()) return;
        // pzum_execute takes records; for undo the one name is the transaction's id.
        zuk_info undo{};
        undo.name = id.data();
        // A list of one cell on the stack; it, the record and the id all last until
        // gzum_change_start has returned.
        GList one = {&undo, nullptr, nullptr};
        // The window closes before the change starts, and nothing after this line may use dialog.
        gtk_widget_destroy(GTK_WIDGET(dialog));
        gzum_change_start(PZUM_ACTION_UNDO, &one, GZUM_CHANGE_BY_USER);
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace

// Gives an empty string when the window carries no history list or no row is selected, so callers
// need only the one test.
std::string gzum_history_window_chosen(GtkWidget *window) {
    auto *tree = static_cast<GtkTreeView *>(g_object_get_data(G_OBJECT(window), kList));
    if (!tree) return "";
    GtkTreeModel *model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(tree), &model, &it)) return "";
    // gtk_tree_model_get hands over a copy of the string, which is freed below.
    gchar *id = nullptr;
    gtk_tree_model_get(model, &it, T_ID, &id, -1);
    std::string out = id ? id : "";
    g_free(id);
    return out;
}

GtkWidget *gzum_history_window_show(GtkWindow *parent) {
    zlog(LOG_LVL_DEBUG, "gzum_history_window_show: Reading the history");
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _(GZUM_HISTORY_TITLE), parent, GTK_DIALOG_DESTROY_WITH_PARENT, _("Undo"), GZUM_HISTORY_UNDO,
        _("Close"), GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 820, 520);
    GtkWidget *undo = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GZUM_HISTORY_UNDO);
    gtk_widget_set_tooltip_text(undo, _("Undo the whole transaction chosen in the list"));
    g_object_set_data(G_OBJECT(dialog), kUndo, undo);

    GtkListStore *transactions =
        gtk_list_store_new(T_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_STRING, G_TYPE_STRING);
    fill_transactions(transactions);
    static const char *const t_titles[] = {N_("Id"),      N_("Time"),   N_("User"),
                                           N_("Request"), N_("Result"), N_("Changes")};
    GtkWidget *list = list_view(transactions, t_titles, T_COLS);
    // The view holds its own reference, so from here the store lives as long as the list.
    g_object_unref(transactions);

    GtkListStore *packages = gtk_list_store_new(P_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                                G_TYPE_STRING, G_TYPE_STRING);
    static const char *const p_titles[] = {N_("Change"), N_("Package"), N_("Version"), N_("Why"),
                                           N_("Done")};
    GtkWidget *details = list_view(packages, p_titles, P_COLS);
    // This reference is passed to the dialog instead of being dropped, because on_chosen fetches
    // the store from there.
    g_object_set_data_full(G_OBJECT(dialog), kPackages, packages, g_object_unref);
    // Set before the button is tracked: undo_ready finds the choice through this list, and without
    // it the answer would be no.
    g_object_set_data(G_OBJECT(dialog), kList, list);
    gzum_change_track(undo, undo_ready);

    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    // Both halves share the extra space when the window grows, and neither can be dragged smaller
    // than its minimum size.
    gtk_paned_pack1(GTK_PANED(paned), scrolled(list), TRUE, FALSE);
    gtk_paned_pack2(GTK_PANED(paned), scrolled(details), TRUE, FALSE);
    gtk_paned_set_position(GTK_PANED(paned), 240);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    gtk_box_pack_start(GTK_BOX(content), paned, TRUE, TRUE, 0);

    // Connected after the store, the list and the Undo button are on the dialog, since on_chosen
    // looks up all three.
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), "changed",
                     G_CALLBACK(on_chosen), dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    // The window is shown without gtk_dialog_run, so the call returns at once and on_response
    // deals with the buttons later.
    gtk_widget_show_all(dialog);
    return dialog;
}
