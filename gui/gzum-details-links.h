/* The details dialog's ways to neighbouring packages: its dependencies and, for an installed
 * package, what requires it, each a link to that package's own details. */
#ifndef GZUM_GUI_GZUM_DETAILS_LINKS_H
#define GZUM_GUI_GZUM_DETAILS_LINKS_H

#include <gtk/gtk.h>

#include "engine/zuk_info.h"

G_BEGIN_DECLS

/* Packs the "Depends on" and "Required by" lines into box; a link opens the details of its
 * package over dialog. */
void gzum_details_add_links(GtkBox *box, GtkWindow *dialog, const zuk_info *zui);

/* The package name a dependency line names (without a version constraint); caller: g_free. */
char *gzum_details_dependency_name(const char *dependency);

G_END_DECLS

#endif
