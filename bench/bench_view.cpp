// zum-bench-view WORKDIR [RUNS]: the front-end's "Install Packages" view loading a large
// catalogue, through the real window: start-up, the first catalogue refresh by pzum, the
// lists read by the window, the rows ordered and appended in slices. ZUM_SYSROOT names the
// system root, GZUM_PZUM the pzum to run; WORKDIR takes gzum.log and the user settings.
// Measured: the time from the refresh's end until the view is loaded and drawn, and the
// longest main-loop iteration meanwhile (how long the window was frozen at worst); the same
// for a reload of the view, RUNS times; Select All and Unselect All, without and with a
// search; a word typed into the search one key at a time and erased again (per key, the
// iteration that refilters and the work until the list is drawn); a refresh from the menu
// with every view reloaded, and its longest main-loop iteration; beside it the naive way: a
// plain list store filled with the same rows and sorted once by name while its tree view is
// on screen.
// bench/run.sh prepares the system root and runs this under xvfb-run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "bench_util.h"
#include "engine/zuk_info.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-app.h"
#include "gui/gzum-package-view.h"
#include "gui/gzum-preferences.h"
#include "gui/gzum-shell.h"

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

namespace {

double ms_between(bench_clock::time_point a, bench_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Time spent waiting in poll, which is not time the window is frozen: an event arriving then
// is handled at once.
double polled_ms = 0;

gint timed_poll(GPollFD *fds, guint n, gint timeout) {
    const auto start = bench_clock::now();
    const gint r = g_poll(fds, n, timeout);
    polled_ms += ms_between(start, bench_clock::now());
    return r;
}

// The main loop's work over a stretch of time: its length and the busy time of each
// iteration; one of them (handler) may be the handler that started the work.
struct span {
    double total_ms = 0;
    std::vector<double> busy;
    std::size_t handler = SIZE_MAX;

    double longest() const {
        return busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end());
    }
    // The longest iteration but the handler's.
    double longest_rest() const {
        double m = 0;
        for (std::size_t i = 0; i < busy.size(); ++i)
            if (i != handler) m = std::max(m, busy[i]);
        return m;
    }
    double handler_ms() const { return handler < busy.size() ? busy[handler] : -1; }
};

// One iteration, blocking until something is ready; its start and its busy time (the
// iteration less the waiting in poll).
double iterate(bench_clock::time_point &started) {
    const double polled = polled_ms;
    started = bench_clock::now();
    g_main_context_iteration(nullptr, TRUE);
    return ms_between(started, bench_clock::now()) - (polled_ms - polled);
}

// A guard against a window that never gets there; never a measurement.
constexpr auto kPatience = std::chrono::seconds(300);

// Pumps until done() holds, counting every iteration into s from start; false when the guard
// ran out.
bool pump_until(const std::function<bool()> &done, span &s, bench_clock::time_point start) {
    const auto deadline = start + kPatience;
    bench_clock::time_point it;
    while (!done()) {
        if (bench_clock::now() > deadline) return false;
        s.busy.push_back(iterate(it));
    }
    s.total_ms = ms_between(start, bench_clock::now());
    return true;
}

// Every widget below root, internal children included.
void collect(GtkWidget *root, std::vector<GtkWidget *> &out) {
    out.push_back(root);
    if (!GTK_IS_CONTAINER(root)) return;
    std::vector<GtkWidget *> kids;
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget *child, gpointer data) {
            static_cast<std::vector<GtkWidget *> *>(data)->push_back(child);
        },
        &kids);
    for (GtkWidget *k : kids) collect(k, out);
}

// The parts of the package view a benchmark watches: its tree, the store behind the tree's
// filter, and the "Loading..." label.
struct view_parts {
    GtkTreeView *tree = nullptr;
    GtkTreeModel *store = nullptr;
    GtkWidget *loading = nullptr;

    explicit view_parts(GtkWidget *view) {
        std::vector<GtkWidget *> all;
        collect(view, all);
        const char *loading_text = g_dgettext(GETTEXT_PACKAGE, "Loading...");
        for (GtkWidget *w : all) {
            if (!tree && GTK_IS_TREE_VIEW(w)) tree = GTK_TREE_VIEW(w);
            if (!loading && GTK_IS_LABEL(w) &&
                g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), loading_text) == 0)
                loading = w;
        }
        GtkTreeModel *m = tree ? gtk_tree_view_get_model(tree) : nullptr;
        store = m && GTK_IS_TREE_MODEL_FILTER(m)
                    ? gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(m))
                    : m;
    }
    bool complete() const { return tree && store && loading; }
    int rows() const { return gtk_tree_model_iter_n_children(store, nullptr); }
    bool loaded() const { return !gtk_widget_get_visible(loading) && rows() > 0; }
};

// Counts the draws of a widget, so that "on screen" means drawn at least once since.
struct draw_counter {
    int draws = 0;
    void attach(GtkWidget *w) {
        g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer self) {
                             ++static_cast<draw_counter *>(self)->draws;
                             return FALSE;
                         }),
                         this);
    }
};

// When the status bar said the refresh's end was being handled and when the handling ended.
struct status_marks {
    std::string reloading, reloaded;
    bench_clock::time_point end_iteration{}, reloading_at{}, reloaded_at{};
    bool ended = false, seen_reloaded = false;
};

bench_clock::time_point current_iteration;

void on_text_pushed(GtkStatusbar *, guint, gchar *text, gpointer data) {
    auto *m = static_cast<status_marks *>(data);
    if (!text) return;
    if (!m->ended && m->reloading == text) {
        m->ended = true;
        m->end_iteration = current_iteration;
        m->reloading_at = bench_clock::now();
    } else if (m->ended && !m->seen_reloaded && m->reloaded == text) {
        m->seen_reloaded = true;
        m->reloaded_at = bench_clock::now();
    }
}

struct startup_result {
    double get_ms = 0;
    span refresh; // gzum_app_get's return to the refresh's end
    span load;    // the refresh's end to the view loaded and drawn
    double reconnect_ms = 0, lists_ms = 0;
    int rows = 0;
};

bool run_startup(GzumApp *&app, startup_result &r) {
    const auto t0 = bench_clock::now();
    app = gzum_app_get();
    r.get_ms = ms_between(t0, bench_clock::now());
    if (!app || !app->view_install) return false;
    // The user looks at the Install page while the catalogue is being refreshed.
    gtk_notebook_set_current_page(
        GTK_NOTEBOOK(app->notebook),
        gtk_notebook_page_num(GTK_NOTEBOOK(app->notebook), GTK_WIDGET(app->view_install)));
    view_parts parts(GTK_WIDGET(app->view_install));
    if (!parts.complete()) {
        std::fprintf(stderr, "zum-bench-view: the Install view's tree or label is missing\n");
        return false;
    }
    draw_counter drawn;
    drawn.attach(GTK_WIDGET(parts.tree));

    status_marks marks;
    marks.reloading = g_dgettext(GETTEXT_PACKAGE, "Reloading all views...");
    marks.reloaded = g_dgettext(GETTEXT_PACKAGE, "Views reloaded.");
    const gulong handler =
        g_signal_connect(app->statusbar, "text-pushed", G_CALLBACK(on_text_pushed), &marks);

    // Until the iteration that handles the refresh's end; that one is the load's first.
    const auto refresh_start = bench_clock::now();
    const auto deadline = refresh_start + kPatience;
    double busy = 0;
    bool started = false;
    while (!marks.ended) {
        // A refresh that ended without the views being reloaded: pzum or the backend failed.
        if (started && app->busy == 0) break;
        if (bench_clock::now() > deadline) break;
        busy = iterate(current_iteration);
        started = started || app->busy != 0;
        if (!marks.ended) r.refresh.busy.push_back(busy);
    }
    if (!marks.ended) {
        g_signal_handler_disconnect(app->statusbar, handler);
        g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
        return false;
    }
    r.refresh.total_ms = ms_between(refresh_start, marks.end_iteration);
    r.load.busy.push_back(busy);
    r.load.handler = 0;
    r.reconnect_ms = ms_between(marks.end_iteration, marks.reloading_at);
    r.lists_ms = marks.seen_reloaded ? ms_between(marks.reloading_at, marks.reloaded_at) : -1;

    int draws_at_load = -1;
    const bool ok = pump_until(
        [&] {
            if (draws_at_load < 0 && parts.loaded() && app->busy == 0) draws_at_load = drawn.draws;
            return draws_at_load >= 0 && drawn.draws > draws_at_load;
        },
        r.load, marks.end_iteration);
    g_signal_handler_disconnect(app->statusbar, handler);
    g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
    r.rows = parts.rows();
    return ok;
}

// A reload of the view, from the idle that reloads it to the view loaded and drawn.
bool run_reload(GzumApp *app, span &s, int &rows) {
    view_parts parts(GTK_WIDGET(app->view_install));
    draw_counter drawn;
    drawn.attach(GTK_WIDGET(parts.tree));
    const auto start = bench_clock::now();
    gzum_package_view_refresh_idle(app->view_install);
    // The reload shows "Loading..." first: only a load after it counts.
    bool reloading = false;
    int draws_at_load = -1;
    const bool ok = pump_until(
        [&] {
            if (!reloading && gtk_widget_get_visible(parts.loading)) {
                reloading = true;
                s.handler = s.busy.size() - 1;
            }
            if (reloading && draws_at_load < 0 && parts.loaded()) draws_at_load = drawn.draws;
            return draws_at_load >= 0 && drawn.draws > draws_at_load;
        },
        s, start);
    g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
    rows = parts.rows();
    return ok;
}

// Typing into the search field: per key, the busy time of the iteration that refilters
// (the one that emits "search-changed") and of all iterations until the list is drawn again.
struct typing_result {
    std::vector<double> refilter, to_drawn;
    std::vector<int> shown;
};

constexpr auto kQuiet = std::chrono::milliseconds(300);

bool type_key(GzumApp *app, const std::function<void(GtkEditable *)> &edit, typing_result &r) {
    view_parts parts(GTK_WIDGET(app->view_install));
    GtkWidget *search = nullptr;
    std::vector<GtkWidget *> all;
    collect(GTK_WIDGET(app->view_install), all);
    for (GtkWidget *w : all)
        if (!search && GTK_IS_SEARCH_ENTRY(w)) search = w;
    if (!search) return false;
    bool changed = false;
    const gulong id = g_signal_connect_swapped(
        search, "search-changed", G_CALLBACK(+[](bool *flag) { *flag = true; }), &changed);
    draw_counter drawn;
    drawn.attach(GTK_WIDGET(parts.tree));
    const auto t0 = bench_clock::now();
    edit(GTK_EDITABLE(search));
    // The entry waits a moment before it says the text changed (that wait is poll time),
    // except for an emptied field, which it announces at once, inside the edit.
    const double edit_ms = ms_between(t0, bench_clock::now());
    span s;
    double refilter = changed ? edit_ms : -1;
    int draws_at = changed ? drawn.draws : -1;
    // A key that changes no row need not be drawn: a quiet moment after it ends it too.
    bench_clock::time_point changed_at = bench_clock::now();
    const bool ok = pump_until(
        [&] {
            if (changed && refilter < 0) {
                refilter = s.busy.empty() ? 0 : s.busy.back();
                draws_at = drawn.draws;
                changed_at = bench_clock::now();
            }
            return draws_at >= 0 &&
                   (drawn.draws > draws_at || bench_clock::now() - changed_at > kQuiet);
        },
        s, bench_clock::now());
    g_signal_handler_disconnect(search, id);
    g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
    double busy = edit_ms;
    for (double b : s.busy) busy += b;
    r.refilter.push_back(refilter);
    r.to_drawn.push_back(busy);
    r.shown.push_back(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(parts.tree), nullptr));
    return ok;
}

// The word typed one character at a time, then taken back one character at a time.
bool run_typing(GzumApp *app, const std::string &word, typing_result &typed,
                typing_result &erased) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto edit = [&](GtkEditable *e) {
            gint pos = gtk_entry_get_text_length(GTK_ENTRY(e));
            gtk_editable_insert_text(e, word.c_str() + i, 1, &pos);
        };
        if (!type_key(app, edit, typed)) return false;
    }
    for (std::size_t i = word.size(); i > 0; --i) {
        const auto edit = [](GtkEditable *e) {
            const gint len = gtk_entry_get_text_length(GTK_ENTRY(e));
            gtk_editable_delete_text(e, len - 1, len);
        };
        if (!type_key(app, edit, erased)) return false;
    }
    return true;
}

// Select All and Unselect All from the menu's handlers on the current page, each until the
// list is drawn again: the handler's own time and the busy time to the draw.
struct select_result {
    double select_ms = 0, select_drawn_ms = 0, unselect_ms = 0, unselect_drawn_ms = 0;
    int ticked = 0;
};

bool timed_then_drawn(GzumApp *app, void (*action)(GzumApp *), double &handler, double &drawn_ms) {
    view_parts parts(GTK_WIDGET(app->view_install));
    draw_counter drawn;
    drawn.attach(GTK_WIDGET(parts.tree));
    const auto t0 = bench_clock::now();
    action(app);
    handler = ms_between(t0, bench_clock::now());
    span s;
    const bool ok = pump_until([&] { return drawn.draws > 0; }, s, bench_clock::now());
    g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
    drawn_ms = handler;
    for (double b : s.busy) drawn_ms += b;
    return ok;
}

int ticked_rows(GzumApp *app) {
    view_parts parts(GTK_WIDGET(app->view_install));
    int n = 0;
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(parts.store, &it); ok;
         ok = gtk_tree_model_iter_next(parts.store, &it)) {
        gboolean t = FALSE;
        gtk_tree_model_get(parts.store, &it, 3, &t, -1);
        n += t ? 1 : 0;
    }
    return n;
}

bool run_select(GzumApp *app, select_result &r) {
    if (!timed_then_drawn(app, gzum_app_select_all, r.select_ms, r.select_drawn_ms)) return false;
    r.ticked = ticked_rows(app);
    return timed_then_drawn(app, gzum_app_unselect_all, r.unselect_ms, r.unselect_drawn_ms) &&
           ticked_rows(app) == 0;
}

// A catalogue refresh from the menu with every view reloaded after it, from the click until
// "Views reloaded." and the Install view loaded and drawn: the longest iteration throughout.
bool run_refresh(GzumApp *app, span &s) {
    g_object_set(app->prefs, "refresh-all", TRUE, nullptr);
    view_parts parts(GTK_WIDGET(app->view_install));
    draw_counter drawn;
    drawn.attach(GTK_WIDGET(parts.tree));
    status_marks marks;
    marks.reloading = g_dgettext(GETTEXT_PACKAGE, "Reloading all views...");
    marks.reloaded = g_dgettext(GETTEXT_PACKAGE, "Views reloaded.");
    const gulong handler =
        g_signal_connect(app->statusbar, "text-pushed", G_CALLBACK(on_text_pushed), &marks);
    const auto start = bench_clock::now();
    gzum_app_refresh();
    int draws_at_load = -1;
    const bool ok = pump_until(
        [&] {
            if (draws_at_load < 0 && marks.seen_reloaded && parts.loaded() && app->busy == 0)
                draws_at_load = drawn.draws;
            return draws_at_load >= 0 && drawn.draws > draws_at_load;
        },
        s, start);
    g_signal_handler_disconnect(app->statusbar, handler);
    g_signal_handlers_disconnect_by_data(parts.tree, &drawn);
    return ok;
}

double largest(const std::vector<double> &v) {
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

struct text_row {
    std::string name, version, description;
};

// The rows the view is given: the same call and the same order.
std::vector<text_row> catalogue_rows() {
    std::vector<text_row> out;
    GList *list = gzum_app_packages_available(nullptr, 0);
    for (GList *l = list; l; l = l->next) {
        const auto *zui = static_cast<const zuk_info *>(l->data);
        out.push_back({zui->name ? zui->name : "", zui->version ? zui->version : "",
                       zui->description ? zui->description : ""});
    }
    g_list_free_full(list, [](gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); });
    return out;
}

struct naive_result {
    span s;
    double fill_ms = 0, sort_ms = 0;
};

// The naive way, in one handler: every row appended to a plain store shown by a visible tree
// view, then one sort by name; until the sorted list is drawn.
bool run_naive(const std::vector<text_row> &rows, naive_result &r) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    const char *titles[] = {"Name", "Version", "Description"};
    for (int c = 0; c < 3; ++c)
        gtk_tree_view_append_column(
            GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes(
                                     titles[c], gtk_cell_renderer_text_new(), "text", c, nullptr));
    gtk_container_add(GTK_CONTAINER(scroll), tree);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    draw_counter drawn;
    drawn.attach(tree);
    gtk_widget_show_all(window);
    span warm;
    bool ok = pump_until([&] { return drawn.draws > 0; }, warm, bench_clock::now());

    struct job {
        GtkListStore *store;
        const std::vector<text_row> *rows;
        naive_result *r;
        bool done;
    } j{store, &rows, &r, false};
    const auto start = bench_clock::now();
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto *j = static_cast<job *>(data);
            const auto t0 = bench_clock::now();
            for (const text_row &row : *j->rows)
                gtk_list_store_insert_with_values(j->store, nullptr, -1, 0, row.name.c_str(), 1,
                                                  row.version.c_str(), 2, row.description.c_str(),
                                                  -1);
            const auto t1 = bench_clock::now();
            gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(j->store), 0,
                                                 GTK_SORT_ASCENDING);
            j->r->fill_ms = ms_between(t0, t1);
            j->r->sort_ms = ms_between(t1, bench_clock::now());
            j->done = true;
            return G_SOURCE_REMOVE;
        },
        &j);
    int draws_at_done = -1;
    ok = ok && pump_until(
                   [&] {
                       if (j.done && draws_at_done < 0) draws_at_done = drawn.draws;
                       return draws_at_done >= 0 && drawn.draws > draws_at_done;
                   },
                   r.s, start);
    const bool filled = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) ==
                        static_cast<gint>(rows.size());
    gtk_widget_destroy(window);
    g_object_unref(store);
    return ok && filled;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The window's own chatter (the commands it runs and their output) goes to a file; the
// figures to the real standard output.
FILE *results = stdout;

void quiet_stdout(const fs::path &file) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved < 0 || fd < 0) return;
    dup2(fd, 1);
    close(fd);
    if (FILE *f = fdopen(saved, "w")) results = f;
}

void line(const char *what, double ms) {
    if (ms < 0)
        std::fprintf(results, "  %-58s %10s\n", what, "n/a");
    else
        std::fprintf(results, "  %-58s %10.1f ms\n", what, ms);
}

int fail(const char *what) {
    std::fprintf(stderr, "zum-bench-view: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zum-bench-view WORKDIR [RUNS]\n");
        return 2;
    }
    if (!std::getenv("ZUM_SYSROOT") || !std::getenv("GZUM_PZUM"))
        return fail("ZUM_SYSROOT and GZUM_PZUM must be set");
    const fs::path work = fs::absolute(argv[1]);
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::create_directories(work / "config");
    fs::current_path(work);
    // Never the user's own settings.
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    quiet_stdout(work / "gzum-output.txt");

    if (!gtk_init_check(&argc, &argv)) return fail("cannot open a display");
    g_main_context_set_poll_func(nullptr, timed_poll);
    // Every version listed, so that the view holds the whole catalogue.
    GzumPreferences *prefs = gzum_preferences_get();
    g_object_set(prefs, "show-old-versions", TRUE, nullptr);
    // The loop wakes now and then, so that the guards are checked while nothing happens.
    g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);

    GzumApp *app = nullptr;
    startup_result start;
    if (!run_startup(app, start)) return fail("the start-up refresh or the first load failed");

    std::vector<double> reload_total, reload_longest, reload_handler, reload_rest;
    int reload_rows = 0;
    for (int i = 0; i < runs; ++i) {
        span s;
        if (!run_reload(app, s, reload_rows)) return fail("a reload of the view did not finish");
        reload_total.push_back(s.total_ms);
        reload_longest.push_back(s.longest());
        reload_handler.push_back(s.handler_ms());
        reload_rest.push_back(s.longest_rest());
    }

    std::vector<double> sel, sel_drawn, unsel, unsel_drawn;
    int ticked = 0;
    for (int i = 0; i < runs; ++i) {
        select_result r;
        if (!run_select(app, r)) return fail("Select All or Unselect All did not finish");
        sel.push_back(r.select_ms);
        sel_drawn.push_back(r.select_drawn_ms);
        unsel.push_back(r.unselect_ms);
        unsel_drawn.push_back(r.unselect_drawn_ms);
        ticked = r.ticked;
    }
    const std::string word = "pkg-42";
    typing_result typed, erased;
    if (!run_typing(app, word, typed, erased)) return fail("typing into the search did not end");
    // Select All while the search shows a few rows: every row is still ticked.
    typing_result narrowed;
    if (!type_key(
            app, [&](GtkEditable *e) { gtk_entry_set_text(GTK_ENTRY(e), word.c_str()); }, narrowed))
        return fail("the search did not settle");
    select_result filtered;
    if (!run_select(app, filtered)) return fail("Select All under a search did not finish");
    if (!type_key(
            app, [](GtkEditable *e) { gtk_entry_set_text(GTK_ENTRY(e), ""); }, narrowed))
        return fail("the search did not clear");
    std::vector<double> refresh_total, refresh_longest;
    for (int i = 0; i < runs; ++i) {
        span s;
        if (!run_refresh(app, s)) return fail("a refresh from the menu did not finish");
        refresh_total.push_back(s.total_ms);
        refresh_longest.push_back(s.longest());
    }

    const double list_ms = zumbench::median_ms(
        [] {
            g_list_free_full(gzum_app_packages_available(nullptr, 0),
                             [](gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); });
        },
        runs);
    const std::vector<text_row> rows = catalogue_rows();
    std::vector<double> naive_total, naive_longest, naive_fill, naive_sort;
    for (int i = 0; i < runs; ++i) {
        naive_result r;
        if (!run_naive(rows, r)) return fail("the plain list store did not fill");
        naive_total.push_back(r.s.total_ms);
        naive_longest.push_back(r.s.longest());
        naive_fill.push_back(r.fill_ms);
        naive_sort.push_back(r.sort_ms);
    }

    std::fprintf(results,
                 "The front-end's Install view over the same catalogue, every version listed: "
                 "%d rows\n(start-up once; reloads and yardstick medians of %d runs; main-loop "
                 "iterations less their waiting in poll)\n",
                 start.rows, runs);
    line("gzum_app_get: start-up (pzum allowed), window built", start.get_ms);
    line("start-up refresh through pzum, to \"Reloading all views...\"", start.refresh.total_ms);
    line("  longest main-loop iteration meanwhile", start.refresh.longest());
    line("refresh's end to the Install view loaded and drawn", start.load.total_ms);
    line("  longest main-loop iteration (the window frozen)", start.load.longest());
    line("  the handler of the refresh's end, one iteration", start.load.handler_ms());
    line("    of it: to \"Reloading all views...\" (reconnect, if here)", start.reconnect_ms);
    line("    of it: the three views' lists read", start.lists_ms);
    line("  longest iteration of the slices that follow", start.load.longest_rest());
    std::fprintf(results, "  (%zu main-loop iterations)\n", start.load.busy.size());
    line("reload (gzum_package_view_refresh) to loaded and drawn", median(reload_total));
    line("  longest main-loop iteration (the window frozen)", median(reload_longest));
    line("  the reload's handler (list read), one iteration", median(reload_handler));
    line("  longest iteration of the slices that follow", median(reload_rest));
    line("  longest iteration of the slices, worst run",
         *std::max_element(reload_rest.begin(), reload_rest.end()));
    std::fprintf(results, "  (%d rows after each reload)\n", reload_rows);
    line("Select All (handler), medians", median(sel));
    line("  to the list drawn again", median(sel_drawn));
    line("Unselect All (handler)", median(unsel));
    line("  to the list drawn again", median(unsel_drawn));
    std::fprintf(results, "  (%d rows ticked)\n", ticked);
    line("Select All with the search showing a few rows (handler)", filtered.select_ms);
    line("Unselect All with the search showing a few rows (handler)", filtered.unselect_ms);
    std::fprintf(results, "  (%d rows shown, %d ticked)\n", narrowed.shown.front(),
                 filtered.ticked);
    std::fprintf(results, "typing \"%s\" into the search, one key at a time, then erasing it\n",
                 word.c_str());
    for (std::size_t i = 0; i < typed.refilter.size(); ++i) {
        const std::string what = "  key " + std::to_string(i + 1) + " \"" + word.substr(0, i + 1) +
                                 "\" (" + std::to_string(typed.shown[i]) + " rows): refilter";
        line(what.c_str(), typed.refilter[i]);
    }
    for (std::size_t i = 0; i < erased.refilter.size(); ++i) {
        const std::string left = word.substr(0, word.size() - 1 - i);
        const std::string what =
            "  erase to \"" + left + "\" (" + std::to_string(erased.shown[i]) + " rows): refilter";
        line(what.c_str(), erased.refilter[i]);
    }
    line("  longest refilter of a key typed", largest(typed.refilter));
    line("  longest refilter of a key erased", largest(erased.refilter));
    line("  longest key to the list drawn again",
         std::max(largest(typed.to_drawn), largest(erased.to_drawn)));
    line("refresh from the menu (refresh-all on) to views loaded, drawn", median(refresh_total));
    line("  longest main-loop iteration throughout", median(refresh_longest));
    line("  longest main-loop iteration, worst run", largest(refresh_longest));
    line("gzum_app_packages_available alone (the list read)", list_ms);
    line("yardstick: plain GtkListStore filled, sorted once, drawn", median(naive_total));
    line("  longest main-loop iteration (the window frozen)", median(naive_longest));
    line("    of it: filling the store, tree attached", median(naive_fill));
    line("    of it: gtk_tree_sortable_set_sort_column_id", median(naive_sort));
    std::fprintf(results, "  (%zu rows)\n", rows.size());
    std::fflush(results);

    // The window is left to the end of the process: destroying it clears each view's store
    // row by row from the front through the search filter, which at this size takes minutes.
    g_object_unref(prefs);
    return 0;
}
