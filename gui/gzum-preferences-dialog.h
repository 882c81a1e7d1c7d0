/* The dialog in which the user changes four of the preferences. */
#ifndef GZUM_GUI_GZUM_PREFERENCES_DIALOG_H
#define GZUM_GUI_GZUM_PREFERENCES_DIALOG_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GZUM_TYPE_PREFERENCES_DIALOG (gzum_preferences_dialog_get_type())
G_DECLARE_FINAL_TYPE(GzumPreferencesDialog, gzum_preferences_dialog, GZUM, PREFERENCES_DIALOG,
                     GtkDialog)

/* A new dialog centred over parent (NULL: as created) on its monitor; the caller shows it. */
GtkWidget *gzum_preferences_dialog_new(GtkWindow *parent);

G_END_DECLS

#endif
