/* The package lists the views show, read through the engine's listers. */
#ifndef GZUM_GUI_GZUM_PACKAGE_LISTS_H
#define GZUM_GUI_GZUM_PACKAGE_LISTS_H

#include <glib.h>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/ekva.h"

G_BEGIN_DECLS

/* GLib lists of new package records (zuk_info_free each, g_list_free the list), or NULL. */
GList *gzum_list_zui(zum_handle *h, const char *filter, int sort);
GList *gzum_findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant,
                        ekva *criteria, int newest);
/* strcmp of the records' names. */
gint gzum_zui_compare(gconstpointer a, gconstpointer b);

G_END_DECLS

#endif
