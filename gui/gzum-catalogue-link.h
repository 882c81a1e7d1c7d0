/* The catalogue read again after a refresh, on a thread of its own, so that the window keeps
 * drawing while tens of thousands of records are read and copied. */
#ifndef GZUM_GUI_GZUM_CATALOGUE_LINK_H
#define GZUM_GUI_GZUM_CATALOGUE_LINK_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Runs on the main loop once the window's session is connected again (connected TRUE) or
 * could not be (FALSE: zuc is NULL then). */
typedef void (*gzum_relinked)(gboolean connected, gpointer data);

/* Starts reading the catalogue for the window's session; done runs when it is in place.
 * FALSE when no thread could be started (done is not called then). */
gboolean gzum_catalogue_relink(gzum_relinked done, gpointer data);
/* Waits for a read still running and throws it away, done not called: for the window's
 * destroy, before the session closes. */
void gzum_catalogue_relink_cancel(void);

G_END_DECLS

#endif
