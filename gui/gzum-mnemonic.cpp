// Mnemonics for menu items built from plain texts.
#include "gui/gzum-mnemonic.h"

#include <string>

namespace {

// text with "_" doubled and one "_" before character number at.
std::string marked(const char *text, int at) {
    std::string out;
    int n = 0;
    for (const char *p = text ? text : ""; *p; p = g_utf8_next_char(p), ++n) {
        if (n == at) out += '_';
        const char *next = g_utf8_next_char(p);
        for (const char *c = p; c < next; ++c) {
            if (*c == '_') out += '_';
            out += *c;
        }
    }
    return out;
}

} // namespace

GtkWidget *gzum_menu_item_new_mnemonic(const char *text, int at) {
    return gtk_menu_item_new_with_mnemonic(marked(text, at).c_str());
}

void gzum_menu_item_set_mnemonic(GtkWidget *item, const char *text, int at) {
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(item), TRUE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), marked(text, at).c_str());
}

const char *gzum_menu_item_text(GtkWidget *item) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : nullptr;
}
