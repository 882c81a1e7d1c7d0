/* Menu items whose label keeps its text and underlines one letter for Alt (the message is
 * the same text; the underscore is added when the label is shown). */
#ifndef GZUM_GUI_GZUM_MNEMONIC_H
#define GZUM_GUI_GZUM_MNEMONIC_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* A menu item showing text with its character number at (counted in characters) as the
 * mnemonic. */
GtkWidget *gzum_menu_item_new_mnemonic(const char *text, int at);
/* The same for an existing item (a check item). */
void gzum_menu_item_set_mnemonic(GtkWidget *item, const char *text, int at);
/* The text an item shows, without the mnemonic mark. */
const char *gzum_menu_item_text(GtkWidget *item);

G_END_DECLS

#endif
