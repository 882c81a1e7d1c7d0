// The package details dialog and the verification it runs.
#include <cstdio>
#include <cstdlib>

#include <glib/gi18n.h>

#include "engine/chkhash.h"
#include "engine/inventory.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "gui/gzum-change.h"
#include "gui/gzum-details-links.h"
#include "gui/gzum-details-rows.h"
#include "gui/gzum-details.h"
#include "gui/gzum-verify-report.h"
#include "gui/gzum-viewers.h"
#include "ui/zumui.h"

namespace {

// The first line of a verification, through the UI layer's line protocol. The text is
// restarted by hand: zumui_line_new would also empty the output pane, and the output of
// earlier commands is the user's.
void start_text(const char *name) {
    // Without a line size the limit is 1, which leaves room for the terminator only. A name too
    // long for the line is cut by snprintf.
    size_t limit = zumui->linesize > 0 ? static_cast<size_t>(zumui->linesize) : 1;
    zu::unique_str line(static_cast<char *>(std::malloc(limit + 1)));
    if (!line) return;
    // The UI layer borrows this buffer for the one call below.
    zumui->line = line.get();
    std::snprintf(line.get(), limit, "Verify contents of: %s\n", name);
    zumui->text[0] = '\0';
    zumui_line_add(zumui, line.get());
    // Taken back before the buffer is freed at the end of the function, or the UI would keep a
    // dangling pointer.
    zumui->line = nullptr;
}

void show_form(const zuk_info *zui) {
    // The form kind follows the record's state, and the form is freed once it has been written.
    zu::unique_ekva form(zuk_info_ekva(zui, gzum_details_form_kind(zui)));
    zumui_write_form(zumui, _("Internal Data"), form.get());
}

GtkWidget *build_dialog(GtkWindow *parent, const zuk_info *zui, char **choices, int has_files) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _("Package Details"), parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("Close"),
        GTK_RESPONSE_CANCEL, nullptr);
    zlog(LOG_LVL_DEBUG, "gzum_app_details_dialog: Starting");
    gtk_window_set_default_size(GTK_WINDOW(dialog), 600, 400);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_box_pack_start(GTK_BOX(vbox), grid, TRUE, TRUE, 0);
    // A package with many dependencies scrolls instead of pushing the buttons off the screen.
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // No sideways scrolling: the content's width sets the width. The area grows with its content
    // up to 560 pixels and scrolls from there.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 560);
    gtk_container_add(GTK_CONTAINER(scroll), vbox);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
    // The grid was packed into vbox first, so the link lines added next come below the rows.
    gzum_details_fill_grid(GTK_GRID(grid), zui);
    gzum_details_add_links(GTK_BOX(vbox), GTK_WINDOW(dialog), zui);

    // The buttons follow "Close" in array order, each with its response code, which is how
    // gzum_app_details_dialog_changing tells them apart. The array can go afterwards, as GTK keeps
    // its own label text.
    GArray *buttons = gzum_details_buttons(zui, choices, has_files);
    for (guint i = 0; i < buttons->len; ++i) {
        const auto &button = g_array_index(buttons, gzum_details_button, i);
        gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.response);
    }
    g_array_unref(buttons);
    return dialog;
}

} // namespace

extern "C" {

char *gzum_details_verify(const char *name) {
    const char *shown = name ? name : "";
    if (!zumui || !zumui->text) {
        // Without a UI text there is nothing to collect the findings in.
        int rc = zum_chkhash(zum, name, 1);
        return g_strdup_printf("Verify contents of: %s\nrc of zum_chkhash for %s: %d\n\n", shown,
                               shown, rc);
    }
    // Has to come before the check, since it empties the UI text; any later it would wipe out what
    // had been collected.
    start_text(shown);
    int rc = zum_chkhash(zum, name, 1);
    // The engine logs the files that differ; the user is told here, with one plain line.
    const gz::verify_report found = gz::verify_findings(zum, name);
    zumui_line_add(zumui, found.lines.c_str());
    zumui_line_addf(zumui, "rc of zum_chkhash for %s: %d\n\n", shown, rc);
    zumui_line_add(zumui, found.outcome.c_str());
    // The full text is copied before the same buffer is overwritten with the short summary below.
    char *report = g_strdup(zumui->text);
    // Only the return code and the outcome go to zumui_write_info; the caller gets the whole
    // report.
    g_snprintf(zumui->text, static_cast<gulong>(zumui->textsize),
               "rc of zum_chkhash for %s: %d\n%s", shown, rc, found.outcome.c_str());
    zumui_write_info(zumui, zumui->text, 1);
    return report;
}

int gzum_app_details_dialog(GtkWindow *parent, zuk_info *zui, char **choices) {
    // No choice has a negative number, so -1 means that no button is tracked.
    return gzum_app_details_dialog_changing(parent, zui, choices, -1);
}

int gzum_app_details_dialog_changing(GtkWindow *parent, zuk_info *zui, char **choices,
                                     int changing) {
    if (!zui) return GTK_RESPONSE_NONE;
    // Read once and kept while the dialog runs. It stays null for a package that is not installed,
    // and then "Show Contents" is not offered, so the viewer below is not handed a null list.
    zu::unique_arr files(zui->install_time > 0 ? zum_zul_index(zum, zui->name) : nullptr);
    GtkWidget *dialog = build_dialog(parent, zui, choices, files != nullptr);
    gtk_widget_show_all(dialog);
    // A choice's index is also its response code, so changing 0 finds the button made for
    // choices[0].
    if (changing >= 0)
        gzum_change_track(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), changing),
                          nullptr);
    // Closing the parent destroys the dialog, possibly while one of its actions runs.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));

    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::printf("%d\n", response);
    std::fflush(stdout);
    // Codes from 11 up are actions of the dialog itself, after which it runs again. A choice such
    // as 2, or a negative code from closing, ends the loop and becomes the result.
    while (response >= GZUM_DETAILS_SHOW_CONTENTS) {
        switch (response) {
        case GZUM_DETAILS_SHOW_CONTENTS:
            gzum_app_view_list(GTK_WINDOW(dialog), _("Package contents"), files.get());
            break;
        case GZUM_DETAILS_VERIFY_CONTENTS: {
            char *report = gzum_details_verify(zui->name);
            // The dialog may have been destroyed during the verification; the report is then freed
            // without being shown.
            if (dialog)
                gzum_app_view_text(GTK_WINDOW(dialog), _("Verify package contents"), report);
            g_free(report);
            break;
        }
        case GZUM_DETAILS_INTERNAL_NAMES:
            show_form(zui);
            break;
        default:
            break;
        }
        // The weak pointer has set dialog to null. Running it again is impossible, and the
        // action's code must not be returned as if it were a choice.
        if (!dialog) {
            response = GTK_RESPONSE_NONE;
            break;
        }
        response = gtk_dialog_run(GTK_DIALOG(dialog));
    }

    files.reset();
    if (dialog) {
        // The weak pointer refers to a local variable, so it has to be removed before this
        // function returns, or GObject would later write into a dead stack slot.
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        gtk_widget_destroy(dialog);
    }
    std::printf("will return %d\n", response);
    std::fflush(stdout);
    return response;
}

} // extern "C"
