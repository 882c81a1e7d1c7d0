/* The pieces of the details dialog that do not need a person in front of the screen: the
 * rows shown for a record, the buttons it offers and the kind of its attribute form. The
 * dialog is built from them. */
#ifndef GZUM_GUI_GZUM_DETAILS_ROWS_H
#define GZUM_GUI_GZUM_DETAILS_ROWS_H

#include <stdint.h>

#include <gtk/gtk.h>

#include "engine/zuk_info.h"

G_BEGIN_DECLS

/* Most caller choices the dialog shows: a twelfth would take the response code of
 * "Show Contents". */
#define GZUM_DETAILS_MAX_CHOICES 11

/* One row of the details grid. */
typedef struct gzum_details_row {
    const char *label; /* static (translated) text */
    char *value;       /* owned by the array, valid UTF-8, never NULL */
} gzum_details_row;

/* One button of the details dialog besides "Close". */
typedef struct gzum_details_button {
    const char *label; /* points into the choices or is static (translated) text */
    int response;
} gzum_details_button;

/* The status word shown for a signature status (static text, "" for an unlisted status). */
const char *gzum_details_signature_word(int status);
/* A time as local "%Y-%m-%d %H:%M:%S" (caller: g_free); "" when it cannot be converted. */
char *gzum_details_format_time(int64_t when);
/* New array of gzum_details_row (caller: g_array_unref, which frees the values): the rows of
 * the record in the order the dialog shows them. NULL gives an empty array. */
GArray *gzum_details_rows(const zuk_info *zui);
/* Puts the rows of the record into grid from row 0, a label in column 0 and a read-only,
 * unfocusable, horizontally expanding entry in column 1; returns the number of rows. */
int gzum_details_fill_grid(GtkGrid *grid, const zuk_info *zui);
/* New array of gzum_details_button (caller: g_array_unref): the choices (at most
 * GZUM_DETAILS_MAX_CHOICES, responses 0, 1, ...), then "Show Contents" when the package is
 * installed and has_files is set, "Verify Contents" when it is installed, and always
 * "View Internal Names". choices may be NULL and must outlive the array. */
GArray *gzum_details_buttons(const zuk_info *zui, char **choices, int has_files);
/* The kind passed to zuk_info_ekva for "View Internal Names": 2 installed, 3 not installed
 * with a signature status, 1 otherwise. */
int gzum_details_form_kind(const zuk_info *zui);

G_END_DECLS

#endif
