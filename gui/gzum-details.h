/* Inspecting one package: the details dialog and the verification it runs. */
#ifndef GZUM_GUI_GZUM_DETAILS_H
#define GZUM_GUI_GZUM_DETAILS_H

#include <gtk/gtk.h>

#include "engine/zuk_info.h"

G_BEGIN_DECLS

/* Response codes of the details dialog besides the caller's choices (0, 1, ...). */
enum {
    GZUM_DETAILS_SHOW_CONTENTS = 11,
    GZUM_DETAILS_VERIFY_CONTENTS = 12,
    GZUM_DETAILS_INTERNAL_NAMES = 13
};

/* The response that ended the dialog: a choice index or a negative toolkit code. */
int gzum_app_details_dialog(GtkWindow *parent, zuk_info *zui, char **choices);
/* The same, where the choice number changing would change the system (Install): its button
 * is sensitive only while a change could start (rights, no command running). */
int gzum_app_details_dialog_changing(GtkWindow *parent, zuk_info *zui, char **choices,
                                     int changing);
/* Verifies the installed package name with zum_chkhash on the engine handle zum, collecting
 * the findings in the UI text, and shows the "rc of zum_chkhash" line with zumui_write_info.
 * Returns the whole verification text (caller: g_free). */
char *gzum_details_verify(const char *name);

G_END_DECLS

#endif
