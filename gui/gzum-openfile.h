/* "Open zuk file": read a local package file, show its details, list or install it. */
#ifndef GZUM_GUI_GZUM_OPENFILE_H
#define GZUM_GUI_GZUM_OPENFILE_H

#include "gui/gzum-app.h"

G_BEGIN_DECLS

void gzum_app_view_file(GzumApp *app);

G_END_DECLS

#endif
