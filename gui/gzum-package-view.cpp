// One page of the main window: the list of packages of one kind, a search field, the
// "Show old versions" switch and the buttons that hand the ticked packages to pzum.
//
// A catalogue can hold tens of thousands of packages, and a list store sorts slowly: it asks
// for both rows' values on every comparison (seconds for 50,000 rows). So the view orders
// the records itself, by the collation keys of their names (the order the store's own sort
// of the name column gives), and appends them in that order to a store without a sort
// column, in slices from an idle callback so that the window keeps drawing.
//
// The search compares folded names and descriptions; each row's folded texts are made once,
// when the row is added, and the rows the search shows are kept beside the store. A key that only
// narrows the search (the new folded text contains the old) tests just the rows shown, and only
// rows whose visibility changes are announced to the filter; when many change, a new filter
// is built from the kept visibility instead, since the filter and the tree handle rows
// coming and going one at a time slowly.
#include "gui/gzum-package-view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "foundation/display_text.h"
#include "foundation/log.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-app.h"
#include "gui/gzum-change.h"
#include "gui/gzum-details.h"
#include "gui/gzum-package-columns.h"
#include "gui/gzum-package-menu.h"
#include "gui/gzum-preferences.h"
#include "gui/gzum-pzum-run.h"
#include "gui/gzum-shell.h"
#include "gui/gzum-tick-cell.h"

namespace {

// The order must match the column types given to gtk_list_store_new in init. COL_RECORD is a bare
// pointer column: the store neither copies nor frees the record, so rows must be gone before their
// records are freed.
enum { COL_NAME, COL_VERSION, COL_DESCRIPTION, COL_TICKED, COL_RECORD, N_COLUMNS };

// GObject property ids start at 1, so slot 0 of properties stays NULL.
enum { PROP_0, PROP_VIEW_TYPE, N_PROPS };
GParamSpec *properties[N_PROPS];

// A list this short is loaded at once; a longer one in slices of about this many
// microseconds, each run of the idle callback.
constexpr guint kFillAtOnce = 2000;
constexpr gint64 kSliceUsec = 8000;
// More visibility changes than this at once are made with a new filter.
constexpr guint kChangesAttached = 256;
// fill_pos while the records are still being taken and ordered.
constexpr guint kUnordered = G_MAXUINT;
// The records are ordered in runs of this many, then runs are merged pairwise, one sort or
// merge at a time, so that no single step of ordering 50,000 names takes long.
constexpr guint kRun = 2048;

// One record to show and the collation key of its name, whose first bytes are also packed
// into a number so that most comparisons touch no string.
struct fill_row {
    // The first eight key bytes, first byte highest, so that comparing two numbers orders them as
    // comparing the bytes would.
    guint64 head;
    // Owned by the row: freed when the row is appended to the store, or by clear_fill_row if
    // loading is abandoned before that.
    gchar *key;
    // Borrowed from the view's packages list, never freed through this row.
    zuk_info *zui;
};

// Packs the bytes big-endian and pads a short key with zeros. "ab" gives 0x6162000000000000 and
// "abc" gives 0x6162630000000000, so the shorter key sorts first, as it does with strcmp.
guint64 key_head(const char *key) {
    guint64 head = 0;
    for (int i = 0; i < 8; ++i) {
        head <<= 8;
        // The pointer stops at the terminator, so a key under eight bytes is not read past its
        // end. Without the unsigned cast a byte above 0x7F could be sign-extended and set all the
        // higher bits.
        if (*key) head |= static_cast<unsigned char>(*key++);
    }
    return head;
}

// strcmp's order of the keys.
int key_order(const fill_row &a, const fill_row &b) {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    return std::strcmp(a.key, b.key);
}

// The order the user chose by a column header: by the collation keys of the names or the
// descriptions, or by version as pzum orders versions (strverscmp), names breaking ties;
// maybe descending.
struct row_order {
    int column;
    bool descending;
    bool operator()(const fill_row &a, const fill_row &b) const {
        int by = column == COL_VERSION ? strverscmp(a.zui->version ? a.zui->version : "",
                                                    b.zui->version ? b.zui->version : "")
                                       : key_order(a, b);
        if (descending) by = -by;
        if (by != 0 || column != COL_VERSION) return by < 0;
        return key_order(a, b) < 0;
    }
};

// A row's folded name and description (at their offsets in the view's text of folded
// names; none when the text could not be folded) and whether the search shows the row.
struct search_key {
    gsize at;
    gboolean folded;
    gboolean shown;
    gsize description_at;
    gboolean description_folded;
};

} // namespace

struct _GzumPackageView {
    GtkBox parent_instance;

    GzumPreferences *prefs;
    // Owns the records behind the current load. Both fill_rows and the store's COL_RECORD point
    // into it, so a refresh moves it to stale instead of freeing it at once.
    GList *packages;
    GtkListStore *store;
    // The model the tree really shows. Paths coming from the tree are the filter's and need
    // converting before they are used on the store.
    GtkTreeModel *filter;
    GtkWidget *tree;
    GtkWidget *scroll;
    GtkWidget *search;
    GtkWidget *empty_label;
    GtkWidget *loading_label;
    guint32 mode;
    GtkWidget *button_box;
    GtkWidget *apply_button;
    GtkWidget *cancel_button;
    GtkWidget *old_versions_button;
    // Number of ticked rows, including those a search hides. It is kept by hand, so code that
    // changes COL_TICKED must change it too and then call update_sensitivity.
    gint32 selected;

    GtkTreeViewColumn *action_column;
    /* The folded search text (NULL: every row shown); per row of the store, in its order,
     * its search_key, and the folded names those point into. */
    char *needle;
    GArray *search_keys;
    GString *folded_names;
    /* Filters replaced by a new one, dropped from an idle callback (retire_source). */
    GPtrArray *retired;
    guint retire_source;
    /* While a new filter is being built (building), the row it asked for last (hint, at
     * hint_at; -1: none). */
    gboolean building;
    GtkTreeIter hint;
    gint hint_at;
    /* Loading: the idle source, the records of the rows still to be removed, the next record
     * to take from packages, the taken records (fill_row), and once they are ordered the
     * next of them to append. */
    guint fill_source;
    GList *stale;
    GList *fill_next;
    GArray *fill_rows;
    guint fill_pos;
    /* Ordering: the length of the runs already ordered (0: none yet), the next run; the
     * column the rows are ordered by, and whether descending. */
    guint sort_width;
    guint sort_at;
    int order_column;
    gboolean order_descending;
    /* The rows ticked before a reload ("name\nversion"), ticked again when they come back. */
    GHashTable *kept_ticks;

    /* The installed list: its tick column and button for removal. */
    GtkTreeViewColumn *remove_column;
    GtkWidget *remove_button;
    /* Updates: the installed version; installed list: the hold. */
    GtkTreeViewColumn *installed_column;
    GtkTreeViewColumn *hold_column;
    /* Shown while the search text hides every row. */
    GtkWidget *no_match_label;
};

G_DEFINE_FINAL_TYPE(GzumPackageView, gzum_package_view, GTK_TYPE_BOX)

GType gzum_package_view_mode_get_type(void) {
    // The g_once_init pair lets one thread register the type while others wait for the result. The
    // value table is static because the type system keeps the pointer to it.
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        static const GEnumValue values[] = {
            {GZUM_PACKAGE_VIEW_MODE_AVAILABLE, "GZUM_PACKAGE_VIEW_MODE_AVAILABLE", "Available"},
            {GZUM_PACKAGE_VIEW_MODE_INSTALLED, "GZUM_PACKAGE_VIEW_MODE_INSTALLED", "Installed"},
            {GZUM_PACKAGE_VIEW_MODE_UPDATES, "GZUM_PACKAGE_VIEW_MODE_UPDATES", "Updates"},
            {0, nullptr, nullptr}};
        const GType t =
            g_enum_register_static(g_intern_static_string("GzumPackageViewMode"), values);
        g_once_init_leave(&type_id, t);
    }
    return type_id;
}

namespace {

// An empty list is NULL and is accepted, so dispose and finalize can pass whatever is left.
void free_records(GList *list) {
    g_list_free_full(list, [](gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); });
}

void update_sensitivity(GzumPackageView *view) {
    const gboolean any = view->selected >= 1;
    // While a command runs (or for a user who may not change software) the ticks stay but
    // nothing can be applied.
    gtk_widget_set_sensitive(view->apply_button, any && gzum_change_can_start());
    gtk_widget_set_sensitive(view->cancel_button, any);
    if (view->remove_button)
        gtk_widget_set_sensitive(view->remove_button, any && gzum_change_can_start());
}

// The handlers the filters (the current one and those about to go) have on the store.
void block_filters(GzumPackageView *view, bool block) {
    auto each = [&](gpointer filter) {
        if (block)
            g_signal_handlers_block_matched(view->store, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                            nullptr, filter);
        else
            g_signal_handlers_unblock_matched(view->store, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                              nullptr, filter);
    };
    if (view->filter) each(view->filter);
    for (guint i = 0; i < view->retired->len; ++i) each(g_ptr_array_index(view->retired, i));
}

// Ticks or unticks every row of the store, hidden ones too. A tick does not change what the
// search shows, so the filter (and through it the tree) is not told row by row: the tree
// reads the ticks when it draws again.
void set_all(GzumPackageView *view, gboolean ticked) {
    GtkTreeModel *model = GTK_TREE_MODEL(view->store);
    gint32 rows = 0;
    block_filters(view, true);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gboolean was = FALSE;
        gtk_tree_model_get(model, &iter, COL_TICKED, &was, -1);
        if (!was != !ticked) gtk_list_store_set(view->store, &iter, COL_TICKED, ticked, -1);
        ++rows;
    }
    block_filters(view, false);
    if (view->tree) gtk_widget_queue_draw(view->tree);
    view->selected = ticked ? rows : 0;
    update_sensitivity(view);
}

// The text the search compares: compatibility decomposition, then case folding; NULL when
// the text is not valid UTF-8.
char *fold(const char *text) {
    // Decomposition splits an accented letter into its base and a combining mark, so a search for
    // "e" also finds "É". Names and search text both pass through here, which makes them
    // comparable. The caller frees the result.
    char *norm = g_utf8_normalize(text, -1, G_NORMALIZE_NFKD);
    if (!norm) return nullptr;
    char *folded = g_utf8_casefold(norm, -1);
    g_free(norm);
    return folded;
}

// A search finds its text in the name or in the description.
bool key_matches(const GzumPackageView *view, const search_key &key, const char *needle) {
    if (!needle) return true;
    const char *text = view->folded_names->str;
    return (key.folded && std::strstr(text + key.at, needle) != nullptr) ||
           (key.description_folded && std::strstr(text + key.description_at, needle) != nullptr);
}

// Appends the folded text (with its NUL) to the view's folded names: its offset there, and
// whether it could be folded.
gboolean add_folded(GzumPackageView *view, const char *text, gsize &at) {
    at = view->folded_names->len;
    char *folded = fold(text);
    if (!folded) return FALSE;
    g_string_append_len(view->folded_names, folded, static_cast<gssize>(std::strlen(folded)) + 1);
    g_free(folded);
    return TRUE;
}

// The key of a row about to be appended to the store, named name and described by
// description as the columns show them.
void add_search_key(GzumPackageView *view, const char *name, const char *description) {
    search_key key{0, FALSE, FALSE, 0, FALSE};
    key.folded = add_folded(view, name, key.at);
    key.description_folded = add_folded(view, description, key.description_at);
    key.shown = key_matches(view, key, view->needle);
    g_array_append_val(view->search_keys, key);
}

void clear_search_keys(GzumPackageView *view) {
    g_array_set_size(view->search_keys, 0);
    g_string_truncate(view->folded_names, 0);
}

// The position of a row of the store. While a new filter is built it asks for the rows in
// order, so the row after the one asked before is tried first; only then, and only while
// the store cannot change, is the last row asked kept.
gint store_position(GzumPackageView *view, GtkTreeModel *model, GtkTreeIter *iter) {
    if (view->hint_at >= 0) {
        GtkTreeIter next = view->hint;
        if (next.user_data == iter->user_data) return view->hint_at;
        if (gtk_tree_model_iter_next(model, &next) && next.user_data == iter->user_data) {
            view->hint = next;
            return ++view->hint_at;
        }
    }
    GtkTreePath *path = gtk_tree_model_get_path(model, iter);
    const gint at =
        path && gtk_tree_path_get_depth(path) == 1 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    if (view->building && at >= 0) {
        view->hint = *iter;
        view->hint_at = at;
    }
    return at;
}

gboolean row_visible(GtkTreeModel *model, GtkTreeIter *iter, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    const gint at = store_position(view, model, iter);
    if (at >= 0 && static_cast<guint>(at) < view->search_keys->len)
        return g_array_index(view->search_keys, search_key, at).shown;
    // A row without a key yet: its name and description folded now.
    if (!view->needle) return TRUE;
    gboolean shown = FALSE;
    for (int column : {COL_NAME, COL_DESCRIPTION}) {
        char *text = nullptr;
        gtk_tree_model_get(model, iter, column, &text, -1);
        char *folded = text ? fold(text) : nullptr;
        g_free(text);
        if (folded && std::strstr(folded, view->needle) != nullptr) shown = TRUE;
        g_free(folded);
        if (shown) break;
    }
    return shown;
}

gboolean drop_retired(gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    view->retire_source = 0;
    g_ptr_array_set_size(view->retired, 0);
    return G_SOURCE_REMOVE;
}

void drop_retired_now(GzumPackageView *view) {
    if (view->retire_source) g_source_remove(view->retire_source);
    drop_retired(view);
}

GtkTreeModel *new_filter(GzumPackageView *view) {
    GtkTreeModel *filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(view->store), nullptr);
    gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(filter), row_visible, view,
                                           nullptr);
    return filter;
}

// The rows whose visibility changed: a few are told to the filter as changed rows of the
// store; for many, a new filter is built from the keys, which costs less than the filter
// and the tree handling each row on its own.
void announce_changes(GzumPackageView *view, const std::vector<guint> &changed) {
    if (changed.empty()) return;
    if (changed.size() > kChangesAttached) {
        GtkTreeModel *old = view->filter;
        view->filter = new_filter(view);
        GtkTreeView *tree = GTK_TREE_VIEW(view->tree);
        gtk_tree_view_set_model(tree, nullptr);
        view->building = TRUE;
        gtk_tree_view_set_model(tree, view->filter);
        view->building = FALSE;
        view->hint_at = -1;
        // The old filter holds a node per row: it goes once the list has been drawn.
        g_ptr_array_add(view->retired, old);
        if (!view->retire_source) view->retire_source = g_idle_add(drop_retired, view);
        return;
    }
    GtkTreeModel *model = GTK_TREE_MODEL(view->store);
    for (guint at : changed) {
        GtkTreeIter iter;
        if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<gint>(at))) continue;
        GtkTreePath *path = gtk_tree_path_new_from_indices(static_cast<gint>(at), -1);
        gtk_tree_model_row_changed(model, path, &iter);
        gtk_tree_path_free(path);
    }
}

// "No packages match" while a search hides every row of a list that has rows.
void update_no_match(GzumPackageView *view) {
    bool any = false;
    for (guint i = 0; i < view->search_keys->len && !any; ++i)
        any = g_array_index(view->search_keys, search_key, i).shown;
    const bool none =
        view->needle && view->search_keys->len > 0 && !any && gtk_widget_get_visible(view->search);
    gtk_widget_set_visible(view->no_match_label, none);
}

void on_search_changed(GtkSearchEntry *, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    const char *text = gtk_entry_get_text(GTK_ENTRY(view->search));
    char *needle = text && *text ? fold(text) : nullptr;
    // Rows that do not hold the old text cannot hold a text that contains it.
    const bool narrowing = view->needle && needle && std::strstr(needle, view->needle);
    g_free(view->needle);
    view->needle = needle;
    std::vector<guint> changed;
    for (guint i = 0; i < view->search_keys->len; ++i) {
        search_key &key = g_array_index(view->search_keys, search_key, i);
        if (narrowing && !key.shown) continue;
        const gboolean shown = key_matches(view, key, needle);
        if (shown == key.shown) continue;
        key.shown = shown;
        changed.push_back(i);
    }
    announce_changes(view, changed);
    update_no_match(view);
}

void on_toggled(GtkCellRendererToggle *, gchar *path_text, gpointer data);

// Space on a row ticks it, as a click on its box does (the tree's own binding would start
// the row, which opens the details); Enter still opens them.
bool tick_cursor_row(GzumPackageView *view) {
    if (!gtk_tree_view_column_get_visible(view->action_column)) return false;
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(view->tree), &path, nullptr);
    if (!path) return false;
    gchar *text = gtk_tree_path_to_string(path);
    gtk_tree_path_free(path);
    on_toggled(nullptr, text, view);
    g_free(text);
    return true;
}

bool activate_cursor_row(GzumPackageView *view) {
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(view->tree), &path, nullptr);
    if (!path) return false;
    gtk_tree_view_row_activated(GTK_TREE_VIEW(view->tree), path,
                                gtk_tree_view_get_column(GTK_TREE_VIEW(view->tree), 1));
    gtk_tree_path_free(path);
    return true;
}

gboolean on_key_press(GtkWidget *widget, GdkEventKey *event, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    const bool plain = (event->state & gtk_accelerator_get_default_mod_mask()) == 0;
    if (widget == view->tree && plain &&
        (event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Space))
        return tick_cursor_row(view);
    // Enter opens the details even when the focus is on the tick column, whose cell would
    // take it as a click.
    if (widget == view->tree && plain &&
        (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
         event->keyval == GDK_KEY_ISO_Enter))
        return activate_cursor_row(view);
    if (event->keyval == GDK_KEY_Escape) {
        gtk_entry_set_text(GTK_ENTRY(view->search), "");
        return TRUE;
    }
    const GdkModifierType mods = gtk_accelerator_get_default_mod_mask();
    if ((event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F) &&
        (event->state & mods) == GDK_CONTROL_MASK) {
        gtk_widget_grab_focus(view->search);
        return TRUE;
    }
    return FALSE;
}

// The renderer only reports the click; the tick changes because this handler writes it to the
// store, from which the column draws it.
void on_toggled(GtkCellRendererToggle *, gchar *path_text, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    if (!view->filter || !path_text) return;
    GtkTreePath *path = gtk_tree_path_new_from_string(path_text);
    if (!path) return;
    // The path counts visible rows. If a search hides the first three packages, path "0" in the
    // tree is path "3" in the store.
    GtkTreePath *child =
        gtk_tree_model_filter_convert_path_to_child_path(GTK_TREE_MODEL_FILTER(view->filter), path);
    gtk_tree_path_free(path);
    if (!child) return;
    GtkTreeIter iter;
    const gboolean found = gtk_tree_model_get_iter(GTK_TREE_MODEL(view->store), &iter, child);
    gtk_tree_path_free(child);
    if (!found) return;

    gboolean ticked = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(view->store), &iter, COL_TICKED, &ticked, -1);
    if (ticked) {
        gtk_list_store_set(view->store, &iter, COL_TICKED, FALSE, -1);
        --view->selected;
    } else {
        // Read from the preferences rather than the check button; the binding made in
        // build_buttons keeps the two equal.
        gboolean old_versions = FALSE;
        g_object_get(view->prefs, "show-old-versions", &old_versions, nullptr);
        // While old versions are listed only one version of one package may be chosen.
        if (old_versions && view->mode == GZUM_PACKAGE_VIEW_MODE_AVAILABLE) set_all(view, FALSE);
        // set_all changes values but neither adds nor removes rows, so iter still names the
        // clicked row. After it selected is 0, and the increment below makes it 1.
        gtk_list_store_set(view->store, &iter, COL_TICKED, TRUE, -1);
        ++view->selected;
    }
    update_sensitivity(view);
}

void on_row_activated(GtkTreeView *tree, GtkTreePath *path, GtkTreeViewColumn *, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    // This is the filter, the same model the path belongs to, so no conversion is needed here.
    GtkTreeModel *model = gtk_tree_view_get_model(tree);
    GtkTreeIter iter;
    if (!model || !gtk_tree_model_get_iter(model, &iter, path)) return;
    gpointer record = nullptr;
    gtk_tree_model_get(model, &iter, COL_RECORD, &record, -1);
    if (!record) return;
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // gtk_widget_get_toplevel returns the topmost ancestor even when it is not a window, hence the
    // type check before the cast.
    GtkWindow *parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    gzum_app_details_dialog(parent, static_cast<zuk_info *>(record), nullptr);
}

void on_cancel(GtkButton *, gpointer data) {
    gzum_package_view_unselect_all(static_cast<GzumPackageView *>(data));
}

void on_apply(GtkButton *, gpointer data) {
    gzum_package_view_apply(static_cast<GzumPackageView *>(data));
}

void on_remove(GtkButton *, gpointer data) {
    gzum_package_view_remove(static_cast<GzumPackageView *>(data));
}

gboolean on_tree_button(GtkWidget *tree, GdkEventButton *event, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    return gzum_package_menu_popup(GTK_TREE_VIEW(tree), event, COL_RECORD,
                                   view->mode == GZUM_PACKAGE_VIEW_MODE_INSTALLED);
}

// The refresh waits for an idle callback, so it runs after the toggle has been fully delivered and
// the binding has carried the new state to the preferences.
void on_old_versions_toggled(GtkToggleButton *, gpointer data) {
    gzum_package_view_refresh_idle(static_cast<GzumPackageView *>(data));
}

// gzum_package_view_refresh returns FALSE on every path, which removes the idle source after one
// run.
gboolean refresh_once(gpointer data) {
    return gzum_package_view_refresh(static_cast<GzumPackageView *>(data));
}

// The empty, loading or filled look, once the store holds every row.
void show_loaded(GzumPackageView *view) {
    if (view->fill_rows) g_array_set_size(view->fill_rows, 0);
    const gboolean rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(view->store), nullptr) > 0;

    gtk_widget_show_all(GTK_WIDGET(view));
    if (rows) {
        gtk_widget_hide(view->empty_label);
        gtk_widget_show(view->scroll);
        gtk_widget_show(view->search);
        gtk_widget_show(view->apply_button);
        gtk_widget_show(view->cancel_button);
    } else {
        gtk_widget_show(view->empty_label);
        gtk_widget_hide(view->scroll);
        gtk_widget_hide(view->search);
        gtk_widget_hide(view->apply_button);
        gtk_widget_hide(view->cancel_button);
    }
    gtk_tree_view_column_set_visible(view->action_column,
                                     view->mode != GZUM_PACKAGE_VIEW_MODE_INSTALLED);
    const bool removing = rows && view->mode == GZUM_PACKAGE_VIEW_MODE_INSTALLED;
    gtk_tree_view_column_set_visible(view->remove_column, removing);
    gtk_widget_set_visible(view->remove_button, removing);
    gtk_tree_view_column_set_visible(view->installed_column,
                                     view->mode == GZUM_PACKAGE_VIEW_MODE_UPDATES);
    gtk_tree_view_column_set_visible(view->hold_column,
                                     view->mode == GZUM_PACKAGE_VIEW_MODE_INSTALLED);
    if (view->mode == GZUM_PACKAGE_VIEW_MODE_INSTALLED) {
        gtk_widget_hide(view->apply_button);
        gtk_widget_hide(view->cancel_button);
        gtk_widget_hide(view->old_versions_button);
    } else if (view->mode == GZUM_PACKAGE_VIEW_MODE_UPDATES) {
        gtk_widget_hide(view->search);
        gtk_widget_hide(view->old_versions_button);
    }
    gtk_widget_hide(view->loading_label);
    update_sensitivity(view);
    update_no_match(view);
}

std::string tick_key(const char *name, const char *version) {
    return std::string(name ? name : "") + "\n" + (version ? version : "");
}

// The ticked rows of the store, kept for the reload about to come.
void keep_ticks(GzumPackageView *view) {
    g_hash_table_remove_all(view->kept_ticks);
    GtkTreeModel *model = GTK_TREE_MODEL(view->store);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gboolean ticked = FALSE;
        gpointer record = nullptr;
        gtk_tree_model_get(model, &iter, COL_TICKED, &ticked, COL_RECORD, &record, -1);
        if (!ticked || !record) continue;
        const auto *zui = static_cast<const zuk_info *>(record);
        g_hash_table_add(view->kept_ticks, g_strdup(tick_key(zui->name, zui->version).c_str()));
    }
}

gboolean was_ticked(GzumPackageView *view, const zuk_info *zui) {
    return g_hash_table_contains(view->kept_ticks, tick_key(zui->name, zui->version).c_str());
}

// The array calls this for each row it drops. The key is NULL for rows already appended, which
// g_free accepts, and the record is left alone because packages or stale owns it.
void clear_fill_row(gpointer p) {
    g_free(static_cast<fill_row *>(p)->key);
}

// One step of loading, ending at deadline (0: none); TRUE while work remains. The records
// are taken with their keys, ordered once all are taken, and appended.
gboolean fill_step(GzumPackageView *view, gint64 deadline) {
    auto late = [deadline](guint n) {
        return deadline && (n & 63) == 0 && g_get_monotonic_time() >= deadline;
    };
    GtkTreeModel *model = GTK_TREE_MODEL(view->store);
    if (view->stale) {
        // From the end, where a removal moves nothing.
        GtkTreeIter iter;
        for (guint n = 1;; ++n) {
            const gint rows = gtk_tree_model_iter_n_children(model, nullptr);
            if (rows == 0 || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, rows - 1)) break;
            gtk_list_store_remove(view->store, &iter);
            if (late(n)) return TRUE;
        }
        // Every row is gone: the records may go too.
        for (guint n = 1; view->stale; ++n) {
            zuk_info_free(static_cast<zuk_info *>(view->stale->data));
            view->stale = g_list_delete_link(view->stale, view->stale);
            if (late(n)) return TRUE;
        }
        if (deadline) return TRUE;
    }
    if (view->fill_pos == kUnordered) {
        if (view->fill_next) {
            for (guint n = 1; view->fill_next; ++n) {
                auto *zui = static_cast<zuk_info *>(view->fill_next->data);
                view->fill_next = view->fill_next->next;
                if (zui) {
                    const char *text =
                        view->order_column == COL_DESCRIPTION ? zui->description : zui->name;
                    gchar *key = g_utf8_collate_key(text ? text : "", -1);
                    fill_row row{key_head(key), key, zui};
                    g_array_append_val(view->fill_rows, row);
                }
                if (late(n)) return TRUE;
            }
            if (deadline) return TRUE;
        }
        auto *rows = reinterpret_cast<fill_row *>(view->fill_rows->data);
        const guint len = view->fill_rows->len;
        const row_order key_before{view->order_column, view->order_descending != FALSE};
        while (view->sort_width < len) {
            const guint w = view->sort_width, at = view->sort_at;
            if (w == 0) {
                std::stable_sort(rows + at, rows + std::min(len, at + kRun), key_before);
                view->sort_at = at + kRun;
            } else {
                if (at + w < len)
                    std::inplace_merge(rows + at, rows + at + w, rows + std::min(len, at + 2 * w),
                                       key_before);
                view->sort_at = at + 2 * w;
            }
            if (view->sort_at >= len) {
                view->sort_width = w == 0 ? kRun : 2 * w;
                view->sort_at = 0;
            }
            if (deadline && g_get_monotonic_time() >= deadline) return TRUE;
        }
        view->fill_pos = 0;
        if (deadline) return TRUE;
    }
    auto *rows = reinterpret_cast<fill_row *>(view->fill_rows->data);
    // The updates view comes up with every row ticked.
    const gboolean all_ticked = view->mode == GZUM_PACKAGE_VIEW_MODE_UPDATES;
    for (guint n = 1; view->fill_pos < view->fill_rows->len; ++n) {
        fill_row &row = rows[view->fill_pos++];
        const zuk_info *zui = row.zui;
        const gboolean ticked = all_ticked || was_ticked(view, zui);
        g_clear_pointer(&row.key, g_free);
        // Shown as the terminal shows them: GTK needs valid UTF-8, and catalogue text must
        // not reorder what the list shows.
        const std::string name = zu::display_text(zui->name ? zui->name : "");
        const std::string version = zu::display_text(zui->version ? zui->version : "");
        const std::string description = zu::display_text(zui->description ? zui->description : "");
        add_search_key(view, name.c_str(), description.c_str());
        gtk_list_store_insert_with_values(
            view->store, nullptr, -1, COL_NAME, name.c_str(), COL_VERSION, version.c_str(),
            COL_DESCRIPTION, description.c_str(), COL_TICKED, ticked, COL_RECORD, zui, -1);
        if (ticked) ++view->selected;
        if (late(n)) return view->fill_pos < view->fill_rows->len;
    }
    return FALSE;
}

gboolean fill_idle(gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    if (fill_step(view, g_get_monotonic_time() + kSliceUsec)) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten first; otherwise
    // stop_fill would later try to remove a source that no longer exists.
    view->fill_source = 0;
    show_loaded(view);
    return G_SOURCE_REMOVE;
}

// Abandons a load in any phase and resets its state for a new one. Rows already appended stay in
// the store, and stale is kept, because its rows and records still have to be removed.
void stop_fill(GzumPackageView *view) {
    // The idle source holds no reference to the view, so it must be gone before the view is.
    if (view->fill_source) g_source_remove(view->fill_source);
    view->fill_source = 0;
    view->fill_next = nullptr;
    if (view->fill_rows) g_array_set_size(view->fill_rows, 0);
    view->fill_pos = kUnordered;
    view->sort_width = 0;
    view->sort_at = 0;
}

// While the store fills only "Loading..." is shown.
void show_loading(GzumPackageView *view) {
    gtk_widget_show(view->loading_label);
    gtk_widget_hide(view->scroll);
    gtk_widget_hide(view->search);
    gtk_widget_hide(view->button_box);
    if (view->empty_label) gtk_widget_hide(view->empty_label);
    gtk_widget_hide(view->no_match_label);
    gtk_widget_show(GTK_WIDGET(view));
}

const char *empty_text(guint32 mode) {
    switch (mode) {
    case GZUM_PACKAGE_VIEW_MODE_INSTALLED:
        return _("No installed packages found...");
    case GZUM_PACKAGE_VIEW_MODE_UPDATES:
        return _("Everything is up to date!");
    default:
        return _("No packages found...");
    }
}

constexpr const char *kOrderColumn = "gzum-order-column";

// The arrow on the header the rows are ordered by, and none on the others.
void show_order(GzumPackageView *view) {
    GList *columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(view->tree));
    for (GList *l = columns; l; l = l->next) {
        auto *c = GTK_TREE_VIEW_COLUMN(l->data);
        gpointer id = g_object_get_data(G_OBJECT(c), kOrderColumn);
        if (!id) continue;
        const bool chosen = GPOINTER_TO_INT(id) - 1 == view->order_column;
        gtk_tree_view_column_set_sort_indicator(c, chosen);
        if (chosen)
            gtk_tree_view_column_set_sort_order(c, view->order_descending ? GTK_SORT_DESCENDING
                                                                          : GTK_SORT_ASCENDING);
    }
    g_list_free(columns);
}

// A click on a header orders the rows by its column; a second click turns the order round.
// The view orders its records itself (a sorting store is slow), so the rows are loaded again
// in the new order, ticks kept.
void on_header_clicked(GtkTreeViewColumn *c, gpointer data) {
    auto *view = static_cast<GzumPackageView *>(data);
    const int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), kOrderColumn)) - 1;
    if (column == view->order_column) {
        view->order_descending = !view->order_descending;
    } else {
        view->order_column = column;
        view->order_descending = FALSE;
    }
    show_order(view);
    gzum_package_view_refresh(view);
}

void order_by_header(GzumPackageView *view, GtkTreeViewColumn *c, int column) {
    g_object_set_data(G_OBJECT(c), kOrderColumn, GINT_TO_POINTER(column + 1));
    gtk_tree_view_column_set_clickable(c, TRUE);
    g_signal_connect(c, "clicked", G_CALLBACK(on_header_clicked), view);
}

void build_tree_columns(GzumPackageView *view) {
    GtkTreeView *tree = GTK_TREE_VIEW(view->tree);
    GtkCellRenderer *toggle = gzum_tick_cell_new(COL_NAME);
    g_signal_connect(toggle, "toggled", G_CALLBACK(on_toggled), view);
    view->action_column = gtk_tree_view_column_new_with_attributes(_("Action"), toggle, "active",
                                                                   COL_TICKED, nullptr);
    gtk_tree_view_column_set_expand(view->action_column, FALSE);
    gtk_tree_view_column_set_sizing(view->action_column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(view->action_column, 60);
    gtk_tree_view_append_column(tree, view->action_column);
    GtkCellRenderer *remove_toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(remove_toggle, "toggled", G_CALLBACK(on_toggled), view);
    view->remove_column = gtk_tree_view_column_new_with_attributes(_("Remove"), remove_toggle,
                                                                   "active", COL_TICKED, nullptr);
    gtk_tree_view_column_set_sizing(view->remove_column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(view->remove_column, 70);
    gtk_tree_view_column_set_visible(view->remove_column, FALSE);
    gtk_tree_view_append_column(tree, view->remove_column);

    const struct {
        const char *title;
        int column;
        int width;
    } texts[] = {{N_("Name"), COL_NAME, 200},
                 {N_("Version"), COL_VERSION, 120},
                 {N_("Description"), COL_DESCRIPTION, 300}};
    for (const auto &t : texts) {
        GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(
            _(t.title), gtk_cell_renderer_text_new(), "text", t.column, nullptr);
        gtk_tree_view_column_set_expand(c, TRUE);
        gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(c, t.width);
        gtk_tree_view_column_set_resizable(c, TRUE);
        gtk_tree_view_append_column(tree, c);
        order_by_header(view, c, t.column);
    }
    // Before "Version": an update reads installed, then new.
    view->installed_column = gzum_package_column_installed(tree, COL_RECORD, 3);
    view->hold_column = gzum_package_column_hold(tree, COL_RECORD);
}

void build_buttons(GzumPackageView *view) {
    view->button_box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_set_spacing(GTK_BOX(view->button_box), 0);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(view->button_box), GTK_BUTTONBOX_EDGE);
    gtk_box_pack_end(GTK_BOX(view), view->button_box, FALSE, TRUE, 0);

    GtkWidget *left = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(left), GTK_BUTTONBOX_START);
    gtk_box_set_spacing(GTK_BOX(left), 6);
    view->old_versions_button = gtk_check_button_new_with_label(_("Show old versions"));
    gtk_widget_set_tooltip_text(view->old_versions_button, _("Show old versions of packages"));
    gtk_container_add(GTK_CONTAINER(left), view->old_versions_button);
    g_object_bind_property(
        view->prefs, "show-old-versions", view->old_versions_button, "active",
        static_cast<GBindingFlags>(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
    g_signal_connect(view->old_versions_button, "toggled", G_CALLBACK(on_old_versions_toggled),
                     view);

    GtkWidget *right = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(right), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(right), 6);
    view->cancel_button = gtk_button_new_with_label(_("Cancel"));
    g_signal_connect(view->cancel_button, "released", G_CALLBACK(on_cancel), view);
    view->apply_button = gtk_button_new_with_label(_("Apply"));
    gtk_style_context_add_class(gtk_widget_get_style_context(view->apply_button),
                                "suggested-action");
    g_signal_connect(view->apply_button, "released", G_CALLBACK(on_apply), view);
    gtk_container_add(GTK_CONTAINER(right), view->cancel_button);
    gtk_container_add(GTK_CONTAINER(right), view->apply_button);
    view->remove_button = gtk_button_new_with_label(_("Remove"));
    gtk_style_context_add_class(gtk_widget_get_style_context(view->remove_button),
                                "destructive-action");
    g_signal_connect(view->remove_button, "released", G_CALLBACK(on_remove), view);
    gtk_container_add(GTK_CONTAINER(right), view->remove_button);

    gtk_container_add(GTK_CONTAINER(view->button_box), left);
    gtk_container_add(GTK_CONTAINER(view->button_box), right);
    gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(view->button_box), left, TRUE);
    gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(view->button_box), right, TRUE);
}

void gzum_package_view_set_property(GObject *object, guint prop_id, const GValue *value,
                                    GParamSpec *pspec) {
    auto *view = GZUM_PACKAGE_VIEW(object);
    switch (prop_id) {
    case PROP_VIEW_TYPE: {
        const auto mode = static_cast<guint32>(g_value_get_enum(value));
        const bool changed = mode != view->mode;
        view->mode = mode;
        // Runs even when the mode is unchanged, so setting the property again reloads the list.
        // For a new view this is what starts the first load.
        gzum_package_view_refresh(view);
        if (changed) g_object_notify_by_pspec(object, properties[PROP_VIEW_TYPE]);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    }
}

void gzum_package_view_get_property(GObject *object, guint prop_id, GValue *value,
                                    GParamSpec *pspec) {
    auto *view = GZUM_PACKAGE_VIEW(object);
    switch (prop_id) {
    case PROP_VIEW_TYPE:
        g_value_set_enum(value, static_cast<gint>(view->mode));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    }
}

void gzum_package_view_dispose(GObject *object) {
    auto *view = GZUM_PACKAGE_VIEW(object);
    stop_fill(view);
    if (view->tree) gtk_tree_view_set_model(GTK_TREE_VIEW(view->tree), nullptr);
    view->tree = nullptr;
    // The filter goes first: while it watches the store, each row removed from the front
    // makes it walk all the rows after it.
    g_clear_object(&view->filter);
    if (view->retired) drop_retired_now(view);
    g_clear_object(&view->store);
    free_records(view->stale);
    view->stale = nullptr;
    g_clear_object(&view->prefs);
    G_OBJECT_CLASS(gzum_package_view_parent_class)->dispose(object);
}

void gzum_package_view_finalize(GObject *object) {
    auto *view = GZUM_PACKAGE_VIEW(object);
    free_records(view->packages);
    g_free(view->needle);
    g_clear_pointer(&view->search_keys, g_array_unref);
    g_clear_pointer(&view->retired, g_ptr_array_unref);
    if (view->folded_names) g_string_free(view->folded_names, TRUE);
    view->folded_names = nullptr;
    g_clear_pointer(&view->fill_rows, g_array_unref);
    g_clear_pointer(&view->kept_ticks, g_hash_table_unref);
    G_OBJECT_CLASS(gzum_package_view_parent_class)->finalize(object);
}

} // namespace

static void gzum_package_view_class_init(GzumPackageViewClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gzum_package_view_set_property;
    object_class->get_property = gzum_package_view_get_property;
    object_class->dispose = gzum_package_view_dispose;
    object_class->finalize = gzum_package_view_finalize;

    // G_PARAM_EXPLICIT_NOTIFY leaves the notification to the setter, which sends it only when the
    // mode really changes.
    properties[PROP_VIEW_TYPE] =
        g_param_spec_enum("view-type", "ViewType", "The kind of packages the view lists",
                          GZUM_TYPE_PACKAGE_VIEW_MODE, GZUM_PACKAGE_VIEW_MODE_AVAILABLE,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   G_PARAM_EXPLICIT_NOTIFY));
    g_object_class_install_properties(object_class, N_PROPS, properties);
}

static void gzum_package_view_init(GzumPackageView *view) {
    zlog(LOG_LVL_DEBUG, "gzum_package_view_init: Building a package view");
    view->prefs = gzum_preferences_get();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(view), GTK_ORIENTATION_VERTICAL);
    gtk_container_set_border_width(GTK_CONTAINER(view), 6);
    gtk_box_set_spacing(GTK_BOX(view), 5);

    view->fill_rows = g_array_new(FALSE, FALSE, sizeof(fill_row));
    g_array_set_clear_func(view->fill_rows, clear_fill_row);
    view->fill_pos = kUnordered;
    view->kept_ticks = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    view->search_keys = g_array_new(FALSE, FALSE, sizeof(search_key));
    view->folded_names = g_string_new(nullptr);
    view->store = gtk_list_store_new(N_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                     G_TYPE_BOOLEAN, G_TYPE_POINTER);
    view->search = gtk_search_entry_new();
    gtk_box_pack_start(GTK_BOX(view), view->search, FALSE, TRUE, 0);
    g_signal_connect(view->search, "search-changed", G_CALLBACK(on_search_changed), view);
    g_signal_connect(view->search, "key-press-event", G_CALLBACK(on_key_press), view);
    view->no_match_label = gtk_label_new(_("No packages match"));
    gtk_box_pack_start(GTK_BOX(view), view->no_match_label, FALSE, TRUE, 0);
    gtk_widget_set_no_show_all(view->no_match_label, TRUE);

    view->hint_at = -1;
    view->retired = g_ptr_array_new_with_free_func(g_object_unref);
    view->filter = new_filter(view);
    view->scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(view->scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(view->scroll), GTK_SHADOW_IN);
    gtk_widget_set_hexpand(view->scroll, TRUE);
    gtk_widget_set_vexpand(view->scroll, TRUE);
    gtk_box_pack_start(GTK_BOX(view), view->scroll, TRUE, TRUE, 0);

    view->tree = gtk_tree_view_new_with_model(view->filter);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view->tree), TRUE);
    // Typing in the list finds a package by its name.
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(view->tree), COL_NAME);
    gtk_container_add(GTK_CONTAINER(view->scroll), view->tree);
    g_signal_connect(view->tree, "key-press-event", G_CALLBACK(on_key_press), view);
    g_signal_connect(view->tree, "row-activated", G_CALLBACK(on_row_activated), view);
    g_signal_connect(view->tree, "button-press-event", G_CALLBACK(on_tree_button), view);
    build_tree_columns(view);
    show_order(view);
    // Rows of one height, so that the tree need not measure 50,000 of them.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view->tree), TRUE);

    build_buttons(view);

    view->loading_label = gtk_label_new(_("Loading..."));
    gtk_box_pack_start(GTK_BOX(view), view->loading_label, TRUE, TRUE, 0);
    view->empty_label = nullptr;
    view->selected = 0;
    view->packages = nullptr;
}

GtkWidget *gzum_package_view_new(GzumPackageViewMode mode) {
    return GTK_WIDGET(g_object_new(GZUM_TYPE_PACKAGE_VIEW, "view-type", mode, nullptr));
}

gboolean gzum_package_view_refresh(GzumPackageView *view) {
    zlog(LOG_LVL_DEBUG, "gzum_package_view_refresh: Reloading the package list");
    if (!GZUM_IS_PACKAGE_VIEW(view) || !view->store) return FALSE;
    if (gzum_app_is_starting_up()) {
        gtk_widget_show(view->loading_label);
        gtk_widget_show(GTK_WIDGET(view));
        return FALSE;
    }

    // The old rows go after the new list is read, while nothing is drawn: the tree is
    // hidden and unrealised so that rows coming and going cost it little.
    // A load still running has not shown its rows yet: the ticks kept before it still hold.
    if (!view->fill_source) keep_ticks(view);
    stop_fill(view);
    show_loading(view);
    if (gtk_widget_get_realized(view->tree)) gtk_widget_unrealize(view->tree);
    view->selected = 0;
    // The rows of the store are no longer those the keys were made for; no filter but the
    // current one is to see them go.
    clear_search_keys(view);
    drop_retired_now(view);
    view->stale = g_list_concat(view->stale, view->packages);
    view->packages = nullptr;

    switch (view->mode) {
    case GZUM_PACKAGE_VIEW_MODE_AVAILABLE:
        view->packages = gzum_app_packages_available(nullptr, 0);
        gtk_button_set_label(GTK_BUTTON(view->apply_button), _("Install"));
        break;
    case GZUM_PACKAGE_VIEW_MODE_INSTALLED:
        view->packages = gzum_app_packages_installed(nullptr);
        break;
    case GZUM_PACKAGE_VIEW_MODE_UPDATES:
        gtk_button_set_label(GTK_BUTTON(view->apply_button), _("Update"));
        view->packages = gzum_app_packages_update();
        break;
    default:
        break;
    }
    if (!view->empty_label) {
        view->empty_label = gtk_label_new(empty_text(view->mode));
        gtk_box_pack_start(GTK_BOX(view), view->empty_label, TRUE, TRUE, 0);
    }

    view->fill_next = view->packages;
    view->fill_pos = kUnordered;
    const guint work =
        g_list_length(view->packages) +
        static_cast<guint>(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(view->store), nullptr));
    if (work <= kFillAtOnce) {
        fill_step(view, 0);
        show_loaded(view);
    } else {
        view->fill_source = g_idle_add(fill_idle, view);
    }
    return FALSE;
}

void gzum_package_view_refresh_idle(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    // The extra reference keeps the view alive until the callback has run, and g_object_unref
    // drops it when the source is destroyed.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, refresh_once, g_object_ref(view), g_object_unref);
}

void gzum_package_view_select_all(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    if (view->store) set_all(view, TRUE);
}

void gzum_package_view_unselect_all(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    if (view->store) set_all(view, FALSE);
}

void gzum_package_view_update_actions(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    if (view->apply_button) update_sensitivity(view);
}

namespace {

// The records of the ticked rows, in reverse order of the list (names printed as they go).
GList *ticked_records(GzumPackageView *view) {
    GtkTreeModel *model = GTK_TREE_MODEL(view->store);
    GList *chosen = nullptr;
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gboolean ticked = FALSE;
        gpointer record = nullptr;
        gtk_tree_model_get(model, &iter, COL_TICKED, &ticked, COL_RECORD, &record, -1);
        if (!ticked || !record) continue;
        const auto *zui = static_cast<const zuk_info *>(record);
        chosen = g_list_prepend(chosen, record);
        std::fprintf(stderr, "%s, %s\n", zui->name ? zui->name : "(null)",
                     zui->variant ? zui->variant : "(null)");
    }
    return chosen;
}

} // namespace

void gzum_package_view_remove(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    if (!view->store || view->mode != GZUM_PACKAGE_VIEW_MODE_INSTALLED) return;
    GList *chosen = ticked_records(view);
    if (chosen) gzum_change_start(PZUM_ACTION_REMOVE, chosen, GZUM_CHANGE_BY_USER);
    g_list_free(chosen);
}

void gzum_package_view_apply(GzumPackageView *view) {
    g_return_if_fail(GZUM_IS_PACKAGE_VIEW(view));
    if (!view->store) return;
    GList *chosen = ticked_records(view);
    if (view->mode == GZUM_PACKAGE_VIEW_MODE_AVAILABLE)
        gzum_change_start(PZUM_ACTION_INSTALL, chosen, GZUM_CHANGE_BY_USER);
    else if (view->mode == GZUM_PACKAGE_VIEW_MODE_UPDATES)
        gzum_change_start(PZUM_ACTION_UPGRADE, chosen, GZUM_CHANGE_BY_USER);
    g_list_free(chosen);
}
