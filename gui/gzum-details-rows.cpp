// What the details dialog shows for a record: its rows and its buttons.
#include <ctime>

#include <glib/gi18n.h>

#include "engine/fileops.h"
#include "engine/zum.h"
#include "foundation/log.h"
#include "gui/gzum-details-rows.h"
#include "gui/gzum-details.h"

namespace {

// Turns a package record into plain arrays of rows and buttons, from which the details dialog is
// filled. Row values pass through valid_text on the way in, so each is an owned UTF-8 copy that
// this function frees when the array goes, while labels are borrowed. gzum_details_fill_grid makes
// its own rows and drops them once the entries hold the text. The button array owns no strings and
// needs no such clearing. An install time above zero is what counts as installed, for rows,
// buttons and form kind alike.
void clear_row(gpointer data) {
    auto *row = static_cast<gzum_details_row *>(data);
    g_clear_pointer(&row->value, g_free);
}

// Entries refuse text that is not UTF-8, and package records come from outside.
char *valid_text(const char *s) {
    // NULL becomes an empty string here, so optional record fields can be passed without a check.
    return g_utf8_make_valid(s ? s : "", -1);
}

void add_row(GArray *rows, const char *label, const char *value) {
    // g_array_append_val takes the address of its argument, hence the named variable. The struct
    // is copied into the array, and the value now belongs to that copy.
    gzum_details_row row{label, valid_text(value)};
    g_array_append_val(rows, row);
}

// For values made just for the row: add_row stores its own copy, so the one passed in is released
// here.
void add_row_owned(GArray *rows, const char *label, char *value) {
    add_row(rows, label, value);
    g_free(value);
}

bool installed(const zuk_info *zui) {
    return zui && zui->install_time > 0;
}

void add_button(GArray *buttons, const char *label, int response) {
    gzum_details_button button{label, response};
    g_array_append_val(buttons, button);
}

} // namespace

extern "C" {

const char *gzum_details_signature_word(int status) {
    switch (status) {
    case ZUS_VERIFIED:
        return _("Successfully verified");
    case ZUS_UNCHECKED:
        return "-";
    case ZUS_MISSING:
        return _("Missing signature");
    case ZUS_UNTRUSTED:
        return _("Untrusted signature");
    case ZUS_INVALID:
        return _("Invalid signature");
    default:
        return "";
    }
}

char *gzum_details_format_time(int64_t when) {
    time_t t = static_cast<time_t>(when);
    struct tm tm {};
    // Four-digit years and the fixed fields fit easily; a wild year still ends in time.
    char buf[64];
    if (!localtime_r(&t, &tm) || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return g_strdup("");
    return g_strdup(buf);
}

GArray *gzum_details_rows(const zuk_info *zui) {
    GArray *rows = g_array_new(FALSE, TRUE, sizeof(gzum_details_row));
    // From here on g_array_unref frees the values, so whoever holds the array must not free them
    // one by one.
    g_array_set_clear_func(rows, clear_row);
    if (!zui) return rows;

    // Name, version and creator get a row even when the record lacks them, with an empty value;
    // variant and description are left out instead.
    add_row(rows, _("Name"), zui->name);
    if (zui->variant) add_row(rows, _("Variant"), zui->variant);
    add_row(rows, _("Version"), zui->version);
    add_row(rows, _("Architecture"), zum_arch_getname(zui->arch));
    add_row(rows, _("Creator"), zui->creator);
    if (zui->description) add_row(rows, _("Description"), zui->description);
    add_row(rows, _("Signature"), gzum_details_signature_word(zui->sig_status));
    // Whose signature was checked: a trusted state means little without the name.
    if (zui->sig_status != 0 && zui->sig_subj && *zui->sig_subj)
        add_row(rows, _("Signed by"), zui->sig_subj);
    // Each dependency gets its own row under the same label, with any version constraint left in
    // the text.
    if (zui->depends)
        for (char **dep = zui->depends; *dep; ++dep) add_row(rows, _("Dependency"), *dep);

    // The buffer lives only in this function, which is enough because add_row copies the text.
    char size[ZUF_PRETTY_SIZE_LEN];
    add_row(rows, _("Data Size"), zum_zuf_pretty_size(size, static_cast<double>(zui->data_size)));

    if (zui->install_time > 0)
        add_row_owned(rows, _("Installed at"), gzum_details_format_time(zui->install_time));
    // Type 0 gives no row, 'X' an explicit request and 'D' a dependency with the package it came
    // in for. Another type still gets the row, but with an empty value.
    if (zui->install_type != 0) {
        if (zui->install_type == 'X')
            add_row(rows, _("Installed as"), _("Explicit request"));
        else if (zui->install_type == 'D')
            add_row_owned(
                rows, _("Installed as"),
                g_strdup_printf(_("Dependency of %s"), zui->install_head ? zui->install_head : ""));
        else
            add_row(rows, _("Installed as"), "");
    }
    // The times end with a 0. For 100, 200, 0 the loop steps from 100 to 200 and stops there,
    // because the next one is 0. The first entry is tested beforehand, as the loop looks only at
    // the one that follows.
    if (zui->update_times && zui->update_times[0] != 0) {
        const int64_t *last = zui->update_times;
        while (last[1] != 0) ++last;
        add_row_owned(rows, _("Last updated at"), gzum_details_format_time(*last));
    }
    return rows;
}

int gzum_details_fill_grid(GtkGrid *grid, const zuk_info *zui) {
    GArray *rows = gzum_details_rows(zui);
    int count = static_cast<int>(rows->len);
    for (int i = 0; i < count; ++i) {
        const auto &row = g_array_index(rows, gzum_details_row, i);
        GtkWidget *label = gtk_label_new(row.label);
        GtkWidget *entry = gtk_entry_new();
        // The entry keeps its own copy of the text, so the rows can be released after the loop.
        gtk_entry_set_text(GTK_ENTRY(entry), row.value);
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        gtk_widget_set_can_focus(entry, FALSE);
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_grid_attach(grid, label, 0, i, 1, 1);
        gtk_grid_attach(grid, entry, 1, i, 1, 1);
    }
    g_array_unref(rows);
    return count;
}

GArray *gzum_details_buttons(const zuk_info *zui, char **choices, int has_files) {
    GArray *buttons = g_array_new(FALSE, TRUE, sizeof(gzum_details_button));
    if (choices) {
        for (int i = 0; choices[i]; ++i) {
            // Reached only when a choice with this index exists: exactly eleven choices use
            // responses 0 to 10 and give no warning.
            if (i == GZUM_DETAILS_MAX_CHOICES) {
                zlog(LOG_LVL_WARNING,
                     "gzum_app_details_dialog: Only the first %d choices are offered.",
                     GZUM_DETAILS_MAX_CHOICES);
                break;
            }
            add_button(buttons, choices[i], i);
        }
    }
    if (installed(zui)) {
        if (has_files) add_button(buttons, _("Show Contents"), GZUM_DETAILS_SHOW_CONTENTS);
        add_button(buttons, _("Verify Contents"), GZUM_DETAILS_VERIFY_CONTENTS);
    }
    add_button(buttons, _("View Internal Names"), GZUM_DETAILS_INTERNAL_NAMES);
    return buttons;
}

int gzum_details_form_kind(const zuk_info *zui) {
    // Being installed is tested first, so an installed package that also has a signature status is
    // not taken for a package file. NULL ends up as a catalogue record.
    if (installed(zui)) return ZUK_KIND_INSTALLED;
    if (zui && zui->sig_status != 0) return ZUK_KIND_FILE;
    return ZUK_KIND_CATALOGUE;
}

} // extern "C"
