// Names for controls that a screen reader would otherwise announce by their role alone.
#include "gui/gzum-a11y.h"

#include <glib/gi18n.h>

#include <string>

namespace {

// Walks the widget tree from the window down and gives controls of certain kinds an accessible
// name if they have none. A name already present is kept, so walking the same window again leaves
// earlier names alone. Search fields and tree views get the label of their notebook tab in front,
// which tells the same control on different pages apart.
bool unnamed(GtkWidget *w) {
    const char *name = atk_object_get_name(gtk_widget_get_accessible(w));
    return !name || !*name;
}

void set_name(GtkWidget *w, const std::string &name) {
    atk_object_set_name(gtk_widget_get_accessible(w), name.c_str());
}

// The tab label of the notebook page w is on, or "".
std::string page_of(GtkWidget *w) {
    // child trails p by one step, so when p is a notebook, child is its page widget, the one the
    // tab label is looked up by. The nearest notebook decides.
    for (GtkWidget *child = w, *p = gtk_widget_get_parent(w); p;
         child = p, p = gtk_widget_get_parent(p)) {
        if (!GTK_IS_NOTEBOOK(p)) continue;
        const char *tab = gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(p), child);
        return tab ? tab : "";
    }
    return "";
}

std::string on_page(const char *what, GtkWidget *w) {
    const std::string page = page_of(w);
    if (page.empty()) return what;
    // On the "Updates" tab, "Packages" becomes "Updates: Packages".
    gchar *text = g_strdup_printf(_("%s: %s"), page.c_str(), what);
    std::string out(text);
    g_free(text);
    return out;
}

void name_one(GtkWidget *w) {
    if (!unnamed(w)) return;
    if (GTK_IS_SEARCH_ENTRY(w))
        set_name(w, on_page(_("Search packages by name"), w));
    else if (GTK_IS_TREE_VIEW(w))
        set_name(w, on_page(_("Packages"), w));
    else if (GTK_IS_TEXT_VIEW(w))
        set_name(w, _("Output of the commands"));
    else if (GTK_IS_PROGRESS_BAR(w))
        set_name(w, _("Progress of the running command"));
    else if (GTK_IS_PANED(w))
        set_name(w, _("Divider between the packages and the output"));
    else if (GTK_IS_STATUSBAR(w))
        set_name(w, _("Status"));
    else if (GTK_IS_NOTEBOOK(w))
        set_name(w, _("Package lists"));
}

void walk(GtkWidget *w) {
    name_one(w);
    // gtk_container_forall also reaches internal children, which gtk_container_foreach would skip.
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(
            GTK_CONTAINER(w), [](GtkWidget *child, gpointer) { walk(child); }, nullptr);
}

} // namespace

void gzum_a11y_name_controls(GtkWidget *window) {
    if (window) walk(window);
}
