/* The main window: its type, its construction on first use and its own handlers. */
#include <cstdio>
#include <cstdlib>

#include <glib/gi18n.h>

#include "engine/zum.h"
#include "foundation/log.h"
#include "gui/gzum-a11y.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-app-menu.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-catalogue-link.h"
#include "gui/gzum-change.h"
#include "gui/gzum-close.h"
#include "gui/gzum-output-pane.h"
#include "gui/gzum-preferences-dialog.h"
#include "gui/gzum-pzum-run.h"
#include "gui/gzum-shell.h"
#include "gui/zumui-gtk.h"
#include "ui/zumui.h"

// Keeps the single main window: gzum_app_get builds it on first use and returns a new reference,
// while gzum_app_peek only looks. Construction has a fixed order, in which the output pane exists
// before the menu bar that binds to it, and the package pages are added after the window is shown.
// Creating the window also queues one catalogue refresh for the main loop. Destruction stops a
// running command's watch, drops the owned objects and clears the child pointers, so functions
// working on the_app or on child widgets test for NULL first.
G_DEFINE_FINAL_TYPE(GzumApp, gzum_app, GTK_TYPE_WINDOW)

namespace {

// The singleton: no reference of its own (the toplevel list holds the window's); cleared once
// the window has been destroyed.
GzumApp *the_app = nullptr;

// gzum_app_refresh returns FALSE on every path, which removes the idle source after one run.
gboolean refresh_once(gpointer) {
    return gzum_app_refresh();
}

// New text makes the view taller only when it is next laid out. Scrolling at allocation therefore
// uses the new height, where scrolling at insertion could stop short of the last lines.
void scroll_on_allocate(GtkWidget *, GdkRectangle *, gpointer app) {
    gzum_app_output_scroll_to_bottom(GZUM_APP(app));
}

void destroy_on_response(GtkDialog *dialog, gint, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Control shortcuts typed into a text field go to the field first, so that Ctrl+A there
// selects its text instead of ticking every package.
gboolean editable_keys_first(GtkWidget *window, GdkEventKey *event, gpointer) {
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    // TRUE from the field ends the handling of the key. If the field has no use for it, FALSE lets
    // the window's own handling go on, so Ctrl+R still refreshes while a search field has the
    // focus.
    if (focus && GTK_IS_EDITABLE(focus) && (event->state & GDK_CONTROL_MASK))
        return gtk_window_propagate_key_event(GTK_WINDOW(window), event);
    return FALSE;
}

// The window can be destroyed before the first idle refresh runs, or a handler may outlive it.
GzumPackageView *current_view(GzumApp *app) {
    if (!app || !app->notebook) return nullptr;
    GtkNotebook *nb = GTK_NOTEBOOK(app->notebook);
    // With no pages the current page is -1. GTK takes that as a request for the last page and
    // returns NULL, which the test below covers.
    GtkWidget *page = gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb));
    return page && GZUM_IS_PACKAGE_VIEW(page) ? GZUM_PACKAGE_VIEW(page) : nullptr;
}

void build_output_pane(GzumApp *app) {
    app->output_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(app->output_scroll), 4);
    // Keeps gtk_widget_show_all in build_window from revealing the pane. The menu has bound its
    // visibility to the preference by then, so showing it would also overwrite the remembered
    // choice.
    gtk_widget_set_no_show_all(app->output_scroll, TRUE);
    app->output_buffer = gtk_text_buffer_new(nullptr);
    app->output_view = gtk_text_view_new_with_buffer(app->output_buffer);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(app->output_view), TRUE);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(app->output_view), FALSE);
    // gtk_widget_show_all does not descend into a widget marked this way, so the view inside must
    // be shown by itself.
    gtk_widget_show(app->output_view);
    gtk_container_add(GTK_CONTAINER(app->output_scroll), app->output_view);
    g_signal_connect(app->output_view, "size-allocate", G_CALLBACK(scroll_on_allocate), app);
    GtkWidget *paned = gzum_output_pane_new(app->prefs, app->output_scroll);
    // Stored without a reference, just so that build_window can find the pane again and give it
    // the notebook.
    g_object_set_data(G_OBJECT(app), "gzum-output-paned", paned);
    gtk_box_pack_end(GTK_BOX(app->vbox), paned, TRUE, TRUE, 0);
}

// The status bar and, beside it, the progress of the running command (hidden while idle).
void build_status_row(GzumApp *app) {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    app->statusbar = gtk_statusbar_new();
    gtk_widget_set_margin_start(app->statusbar, 1);
    gtk_widget_set_margin_end(app->statusbar, 1);
    gtk_widget_set_margin_top(app->statusbar, 1);
    gtk_widget_set_margin_bottom(app->statusbar, 1);
    gtk_box_pack_start(GTK_BOX(row), app->statusbar, TRUE, TRUE, 0);
    app->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(app->progress), TRUE);
    gtk_widget_set_valign(app->progress, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(app->progress, 4);
    gtk_widget_set_no_show_all(app->progress, TRUE);
    gtk_box_pack_start(GTK_BOX(row), app->progress, FALSE, FALSE, 0);
    // Children packed from the end stack upwards from the bottom edge. This row is packed before
    // the output pane and so ends up beneath it.
    gtk_box_pack_end(GTK_BOX(app->vbox), row, FALSE, TRUE, 0);
}

void build_pages(GzumApp *app) {
    struct page {
        GzumPackageViewMode mode;
        const char *label;
        GzumPackageView **field;
    };
    // The row order is the tab order. Each row points at the field of app that receives its view;
    // if a view cannot be made, its field stays NULL and its tab is left out.
    const page pages[] = {
        {GZUM_PACKAGE_VIEW_MODE_UPDATES, N_("Updates"), &app->view_updates},
        {GZUM_PACKAGE_VIEW_MODE_AVAILABLE, N_("Install Packages"), &app->view_install},
        {GZUM_PACKAGE_VIEW_MODE_INSTALLED, N_("Show Installed Packages"), &app->view_installed},
    };
    for (const page &p : pages) {
        GtkWidget *view = gzum_package_view_new(p.mode);
        if (!view) continue;
        *p.field = GZUM_PACKAGE_VIEW(view);
        // The pages are added after the window's gtk_widget_show_all, so each must be shown here.
        gtk_widget_show(view);
        gtk_notebook_append_page(GTK_NOTEBOOK(app->notebook), view, gtk_label_new(_(p.label)));
    }
}

GzumApp *build_window() {
    GzumApp *app = gzum_app_new();
    // Set before the rest is built, so that gzum_app_peek or gzum_app_get called during
    // construction finds this window and does not start a second one.
    the_app = app;

    app->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(app), app->vbox);
    build_status_row(app);
    build_output_pane(app);

    zumui_gtk_install();
    zumui = zumui_init("gzum: Zuvane Package Manager", 7);
    if (!zumui) {
        fprintf(stderr, "Failed to initualize user interface\n");
        exit(1);
    }

    app->notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(app->notebook), TRUE);
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(app->notebook), GTK_POS_TOP);
    gzum_output_pane_set_views(
        static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(app), "gzum-output-paned")),
        app->notebook);

    app->menubar = gzum_app_build_menubar(app);
    // Although packed last, the bar is at the top, because the other children of the box are
    // packed from the end.
    gtk_box_pack_start(GTK_BOX(app->vbox), app->menubar, FALSE, TRUE, 0);
    g_signal_connect(app, "key-press-event", G_CALLBACK(editable_keys_first), nullptr);
    gzum_close_connect(app);

    gtk_widget_show_all(GTK_WIDGET(app));
    build_pages(app);
    gzum_startup_notices(app);
    // Must follow build_pages: the search fields and package lists are named after their tabs and
    // have to be in the tree by now.
    gzum_a11y_name_controls(GTK_WIDGET(app));
    return app;
}

} // namespace

// GTK can emit destroy more than once for a widget, so pointers to released objects are set to
// NULL and skipped the next time.
static void gzum_app_destroy(GtkWidget *widget) {
    GzumApp *app = GZUM_APP(widget);
    if (app->pipe) {
        // The watch must not fire on a window that is going away.
        if (app->watch) {
            // The source is looked up first because g_source_remove would complain about an id
            // that no longer exists.
            if (GSource *src = g_main_context_find_source_by_id(nullptr, app->watch))
                g_source_destroy(src);
            app->watch = 0;
        }
        g_clear_pointer(&app->channel, g_io_channel_unref);
        // pclose waits for the command to exit, so closing the window in the middle of one blocks
        // until it ends.
        pclose(app->pipe);
        app->pipe = nullptr;
        app->busy = 0;
    }
    // A catalogue read still running belongs to the session that is closing.
    gzum_catalogue_relink_cancel();
    g_clear_object(&app->output_buffer);
    g_clear_object(&app->prefs);
    shell_cleanup();
    // The children go with the parent class's destroy; nobody may reach them afterwards.
    app->vbox = app->menubar = app->statusbar = app->notebook = nullptr;
    app->output_scroll = app->output_view = app->progress = nullptr;
    app->view_updates = app->view_install = app->view_installed = nullptr;
    GTK_WIDGET_CLASS(gzum_app_parent_class)->destroy(widget);
    // Until this point the_app still names the window while its child fields are already NULL,
    // which is why gzum_app_status tests the status bar as well. The comparison spares the
    // singleton when another window made by gzum_app_new is destroyed.
    if (the_app == app) the_app = nullptr;
}

static void gzum_app_class_init(GzumAppClass *klass) {
    GTK_WIDGET_CLASS(klass)->destroy = gzum_app_destroy;
}

static void gzum_app_init(GzumApp *app) {
    gtk_window_set_default_size(GTK_WINDOW(app), 900, 700);
    // The reference is kept for the life of the window and dropped in gzum_app_destroy.
    app->prefs = gzum_preferences_get();
    app->pipe = nullptr;
    app->starting_up = 1;
}

GzumApp *gzum_app_new(void) {
    shell_main();
    zlog(LOG_LVL_DEBUG, "gzum_app_new: creating the main window");
    // An idle source waits for the main loop, so the refresh does not run inside this call, when
    // the_app is not set yet.
    g_idle_add(refresh_once, nullptr);
    return GZUM_APP(g_object_new(GZUM_TYPE_APP, "title", _("GZUM"), nullptr));
}

// Each call adds a reference that the caller must drop. gzum_app_peek adds none, never builds a
// window and may return NULL.
GzumApp *gzum_app_get(void) {
    zlog(LOG_LVL_DEBUG, "gzum_app_get: called");
    GzumApp *app = the_app ? the_app : build_window();
    return GZUM_APP(g_object_ref(app));
}

GzumApp *gzum_app_peek(void) {
    return the_app;
}

void gzum_app_status(GzumApp *app, const char *text) {
    if (!app) app = the_app;
    if (!app || !app->statusbar || !text) return;
    GtkStatusbar *bar = GTK_STATUSBAR(app->statusbar);
    // The message goes on top of the earlier ones of the same context, which stay on the stack.
    gtk_statusbar_push(bar, gtk_statusbar_get_context_id(bar, "pzum"), text);
}

gboolean gzum_app_refresh(void) {
    zlog(LOG_LVL_DEBUG, "gzum_app_refresh: called");
    if (!the_app) return FALSE;
    gzum_app_status(the_app, _("Refreshing catalogue..."));
    // pzum would refuse a user without rights: the catalogue known so far is read instead.
    if (!gzum_change_allowed())
        gzum_app_relink_catalogue();
    else
        pzum_execute(PZUM_ACTION_REFRESH, nullptr);
    return FALSE;
}

void gzum_app_cleanup(void) {
    zlog(LOG_LVL_DEBUG, "gzum_app_cleanup: called");
    if (!the_app) return;
    gzum_app_status(the_app, _("Cleaning stage area..."));
    pzum_execute(PZUM_ACTION_CLEANUP, nullptr);
}

void gzum_app_refresh_views(GzumApp *app) {
    zlog(LOG_LVL_DEBUG, "gzum_app_refresh_views: called");
    if (!app || !app->notebook) return;
    GtkNotebook *nb = GTK_NOTEBOOK(app->notebook);
    const int n = gtk_notebook_get_n_pages(nb);
    for (int i = 0; i < n; i++) {
        GtkWidget *page = gtk_notebook_get_nth_page(nb, i);
        if (GZUM_IS_PACKAGE_VIEW(page)) gzum_package_view_refresh(GZUM_PACKAGE_VIEW(page));
    }
}

// Affects the page in front only; the ticks on the other pages stay as they are.
void gzum_app_select_all(GzumApp *app) {
    if (GzumPackageView *view = current_view(app)) gzum_package_view_select_all(view);
}

void gzum_app_unselect_all(GzumApp *app) {
    if (GzumPackageView *view = current_view(app)) gzum_package_view_unselect_all(view);
}

void gzum_app_preferences_dialog(GzumApp *app) {
    GtkWidget *dialog = gzum_preferences_dialog_new(app ? GTK_WINDOW(app) : nullptr);
    if (!dialog) return;
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    // No nested main loop is run: the function returns at once and any response, closing included,
    // destroys the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(destroy_on_response), nullptr);
    gtk_widget_show_all(dialog);
}

void gzum_app_about_dialog(GzumApp *app) {
    // The arguments are name and value pairs ended by NULL, so the optional version pair has to
    // stay in front of that NULL.
    gtk_show_about_dialog(app ? GTK_WINDOW(app) : nullptr, "title", _("About GZUM"), "program-name",
                          "GZUM", "comments", _("A GTK frontend for ZUM."), "logo-icon-name",
                          "system-software-install",
#ifdef GZUM_VERSION
                          "version", GZUM_VERSION,
#endif
                          nullptr);
}

void gzum_app_output_scroll_to_bottom(GzumApp *app) {
    if (!app || !app->output_scroll) return;
    GtkAdjustment *adj =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(app->output_scroll));
    // GTK clamps the value to the upper bound less the page size: with an upper bound of 1000 and
    // a page of 300, the value becomes 700, which shows the last lines.
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
}
