/* Inspecting one package: the details dialog, the text and list viewers, and opening a
 * local package file. */
#ifndef GZUM_GUI_GZUM_DETAILS_H
#define GZUM_GUI_GZUM_DETAILS_H

#include <gtk/gtk.h>

#include "engine/zuk_info.h"
#include "gui/gzum-app.h"

G_BEGIN_DECLS

/* Response codes of the details dialog besides the caller's choices (0, 1, ...). */
enum {
    GZUM_DETAILS_SHOW_CONTENTS = 11,
    GZUM_DETAILS_VERIFY_CONTENTS = 12,
    GZUM_DETAILS_INTERNAL_NAMES = 13
};

int gzum_app_view_text(GtkWindow *parent, const char *title, const char *text);
int gzum_app_view_list(GtkWindow *parent, const char *title, char **list);
/* The response that ended the dialog: a choice index or a negative toolkit code. */
int gzum_app_details_dialog(GtkWindow *parent, zuk_info *zui, char **choices);
void gzum_app_view_file(GzumApp *app);

G_END_DECLS

#endif
