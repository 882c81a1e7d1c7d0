/* The user's seven on/off settings, shared through gzum_preferences_get, loaded from and
 * stored to the key file ~/.config/gzum. */
#ifndef GZUM_GUI_GZUM_PREFERENCES_H
#define GZUM_GUI_GZUM_PREFERENCES_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GZUM_TYPE_PREFERENCES (gzum_preferences_get_type())
G_DECLARE_FINAL_TYPE(GzumPreferences, gzum_preferences, GZUM, PREFERENCES, GObject)

/* The shared object with a new reference (caller: g_object_unref); created (and loaded) on
 * the first call and again after the last reference went. */
GzumPreferences *gzum_preferences_get(void);
/* The file the settings live in (user configuration directory + "/gzum"); caller: g_free. */
char *gzum_preferences_path(void);

G_END_DECLS

#endif
