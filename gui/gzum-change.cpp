// Starting a change from the window. Every change goes through gzum_change_start, so that
// what guards a change (rights, a command already running, confirmation) is in one place.
#include "gui/gzum-change.h"

#include <glib/gi18n.h>

#include <cstdio>

#include "engine/zuk_info.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-failure-bar.h"
#include "gui/gzum-mnemonic.h"
#include "gui/gzum-package-view.h"
#include "gui/gzum-pzum-run.h"

namespace {

gchar *refusal = nullptr;

// An extra question before a change, when one is set; the plan of the change is the question
// every change is asked.
gzum_change_confirm_fn confirm = nullptr;

// Widgets that start a change outside the menus and views (a dialog's button), with what
// else they wait for.
struct tracked {
    GtkWidget *widget;
    gzum_change_ready_fn ready;
};
GList *tracked_widgets = nullptr;

void set_tracked_sensitive(tracked *t, gboolean can) {
    gtk_widget_set_sensitive(t->widget, can && (!t->ready || t->ready(t->widget)));
}

void untrack(gpointer data, GObject *gone) {
    (void)gone;
    tracked_widgets = g_list_remove(tracked_widgets, data);
    g_free(data);
}

void set_item_sensitive(GtkWidget *menubar, const char *label, gboolean on) {
    if (!menubar) return;
    GList *tops = gtk_container_get_children(GTK_CONTAINER(menubar));
    for (GList *t = tops; t; t = t->next) {
        GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
        if (!sub) continue;
        GList *items = gtk_container_get_children(GTK_CONTAINER(sub));
        for (GList *i = items; i; i = i->next) {
            const char *text =
                GTK_IS_MENU_ITEM(i->data) ? gzum_menu_item_text(GTK_WIDGET(i->data)) : nullptr;
            if (text && g_strcmp0(text, label) == 0)
                gtk_widget_set_sensitive(GTK_WIDGET(i->data), on);
        }
        g_list_free(items);
    }
    g_list_free(tops);
}

} // namespace

void gzum_change_refuse(const char *reason) {
    g_free(refusal);
    refusal = g_strdup(reason ? reason : "");
}

gboolean gzum_change_allowed(void) {
    return refusal == nullptr;
}

const char *gzum_change_refusal(void) {
    return refusal;
}

gboolean gzum_change_can_start(void) {
    GzumApp *app = gzum_app_peek();
    return gzum_change_allowed() && !(app && app->busy);
}

void gzum_change_set_confirm(gzum_change_confirm_fn fn) {
    confirm = fn;
}

void gzum_change_track(GtkWidget *widget, gzum_change_ready_fn ready) {
    if (!widget) return;
    auto *t = static_cast<tracked *>(g_malloc(sizeof(tracked)));
    t->widget = widget;
    t->ready = ready;
    tracked_widgets = g_list_prepend(tracked_widgets, t);
    g_object_weak_ref(G_OBJECT(widget), untrack, t);
    set_tracked_sensitive(t, gzum_change_can_start());
}

gboolean gzum_change_start(unsigned action, GList *names, GzumChangeOrigin origin) {
    GzumApp *app = gzum_app_peek();
    if (!app) return FALSE;
    if (!gzum_change_allowed()) {
        gz::failure_show(app, _("You may not change software on this system."), refusal);
        return FALSE;
    }
    if (app->busy) {
        // The buttons are insensitive meanwhile; a request that gets here anyway is not lost
        // without a word.
        std::fputs("Operation in progress\n", stderr);
        gzum_app_status(app, _("Another command is running; try again when it has finished."));
        return FALSE;
    }
    if (confirm) {
        if (!confirm(app, action, names, origin)) return FALSE;
        // The confirmation ran a main loop: the window may have gone or become busy.
        if (gzum_app_peek() != app || app->busy) return FALSE;
    }
    if (origin == GZUM_CHANGE_UNASKED)
        pzum_execute_unasked(action, names,
                             action == PZUM_ACTION_UPGRADE
                                 ? _("Updates are available for these packages:")
                                 : _("These packages would be installed:"));
    else
        pzum_execute(action, names);
    return gzum_app_peek() == app && app->busy != 0;
}

gboolean gzum_change_install_file(const char *path) {
    if (!path) return FALSE;
    // pzum install takes the file by its path: the record carries just that.
    zuk_info file{};
    file.name = const_cast<char *>(path);
    GList *names = g_list_append(nullptr, &file);
    const gboolean started = gzum_change_start(PZUM_ACTION_INSTALL, names, GZUM_CHANGE_BY_USER);
    g_list_free(names);
    return started;
}

void gzum_change_update_actions(GzumApp *app) {
    if (!app) return;
    const gboolean can = gzum_change_can_start();
    set_item_sensitive(app->menubar, _("Cleanup"), can);
    set_item_sensitive(app->menubar, _("Refresh"), can);
    for (const char *label : {_("Remove Ticked Packages"), _("Remove Unneeded Dependencies")})
        set_item_sensitive(app->menubar, label, can);
    for (GList *l = tracked_widgets; l; l = l->next)
        set_tracked_sensitive(static_cast<tracked *>(l->data), can);
    for (GzumPackageView *view : {app->view_updates, app->view_install, app->view_installed})
        if (view) gzum_package_view_update_actions(view);
}

void gzum_startup_notices(GzumApp *app) {
    if (!app) return;
    gzum_change_update_actions(app);
    if (gzum_change_allowed() || !app->vbox) return;
    GtkWidget *bar = gtk_info_bar_new_with_buttons(_("_Close"), GTK_RESPONSE_CLOSE, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_hide), nullptr);
    gchar *text = g_strdup_printf(
        "%s\n%s", refusal,
        _("You can look at the packages; installing, updating and cleaning up are turned off."));
    GtkWidget *label = gtk_label_new(text);
    g_free(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_widget_set_name(bar, "gzum-refusal");
    gtk_box_pack_start(GTK_BOX(app->vbox), bar, FALSE, TRUE, 0);
    gint under = 0;
    if (app->menubar)
        gtk_container_child_get(GTK_CONTAINER(app->vbox), app->menubar, "position", &under,
                                nullptr);
    gtk_box_reorder_child(GTK_BOX(app->vbox), bar, under + 1);
    gtk_widget_show_all(bar);
}
