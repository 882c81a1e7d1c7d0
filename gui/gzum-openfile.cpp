// "Open zuk file": read a local package file, show its details, list or install it.
#include "gui/gzum-openfile.h"

#include <glib/gi18n.h>

#include "engine/zuf.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"
#include "gui/gzum-change.h"
#include "gui/gzum-details.h"
#include "gui/gzum-failure-bar.h"
#include "gui/gzum-pzum-run.h"
#include "gui/gzum-shell.h"
#include "gui/gzum-viewers.h"

namespace {

using unique_gstr = zu::c_ptr<char, g_free>;

enum { CHOICE_SHOW_CONTENTS = 0, CHOICE_INSTALL = 1 };

void cannot_read(const char *path) {
    gchar *line =
        g_strdup_printf(_("%s cannot be opened: it is damaged or not a package file"), path);
    gz::failure_show(gzum_app_peek(), line, "");
    g_free(line);
}

GtkWidget *new_chooser(GtkWindow *parent) {
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        _("Open File"), parent, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL,
        _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ".zuk");
    gtk_file_filter_add_pattern(filter, "*.zuk");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    return chooser;
}

void show_package(GtkWindow *parent, const char *path) {
    // Both readers log why a file cannot be used; the window says that it cannot.
    zu::unique_zui zui(zum_zuf_info(zum, path, 1));
    if (!zui) {
        cannot_read(path);
        return;
    }
    zu::unique_arr files(zum_zuf_index(zum, path));
    if (!files) {
        // The reader does not tell a damaged payload from an empty one.
        gchar *line = g_strdup_printf(
            _("%s cannot be opened: its contents cannot be read or it has none"), path);
        gz::failure_show(gzum_app_peek(), line, "");
        g_free(line);
        return;
    }

    zu::unique_arr choices(str2arr(_("Show Contents,Install"), ','));
    int response =
        gzum_app_details_dialog_changing(parent, zui.get(), choices.get(), CHOICE_INSTALL);
    if (response == CHOICE_SHOW_CONTENTS) {
        gzum_app_view_list(parent, _("Package contents"), files.get());
    } else if (response == CHOICE_INSTALL) {
        // The file that was opened, not whatever the catalogue has under its name.
        gzum_change_install_file(path);
    }
}

} // namespace

extern "C" {

void gzum_app_view_file(GzumApp *app) {
    zlog(LOG_LVL_DEBUG, "gzum_app_view_file: Starting");
    GtkWindow *parent = app ? GTK_WINDOW(app) : nullptr;
    GtkWidget *chooser = new_chooser(parent);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        unique_gstr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        // Out of the way while the details are shown; destroyed once the file is done with.
        gtk_widget_hide(chooser);
        if (path) show_package(parent, path.get());
    }
    gtk_widget_destroy(chooser);
}

} // extern "C"
