// The split between the views and the output pane. GtkPaned's position is the height of the
// views, which changes with the window; what the user chose is the height of the output, so
// that is what is stored, and the position is placed from it once the split has its size.
#include "gui/gzum-output-pane.h"

#include <algorithm>

namespace {

constexpr const char *kPlaced = "gzum-output-pane-placed";

GzumPreferences *prefs_of(GtkWidget *paned) {
    return static_cast<GzumPreferences *>(g_object_get_data(G_OBJECT(paned), "gzum-prefs"));
}

int max_position(GtkWidget *paned) {
    int max = 0;
    g_object_get(paned, "max-position", &max, nullptr);
    return max;
}

void place(GtkWidget *paned, GdkRectangle *, gpointer) {
    if (g_object_get_data(G_OBJECT(paned), kPlaced)) return;
    const int max = max_position(paned);
    if (max <= 0) return;
    guint height = 0;
    if (GzumPreferences *prefs = prefs_of(paned))
        g_object_get(prefs, "output-pane-height", &height, nullptr);
    g_object_set_data(G_OBJECT(paned), kPlaced, GINT_TO_POINTER(1));
    gtk_paned_set_position(GTK_PANED(paned), std::max(0, max - static_cast<int>(height)));
}

void remember(GObject *object, GParamSpec *, gpointer) {
    GtkWidget *paned = GTK_WIDGET(object);
    // Until placed, the position is the toolkit's guess, not the user's choice.
    if (!g_object_get_data(object, kPlaced)) return;
    GzumPreferences *prefs = prefs_of(paned);
    if (!prefs) return;
    const int height = std::max(0, max_position(paned) - gtk_paned_get_position(GTK_PANED(paned)));
    guint old = 0;
    g_object_get(prefs, "output-pane-height", &old, nullptr);
    if (old != static_cast<guint>(height))
        g_object_set(prefs, "output-pane-height", static_cast<guint>(height), nullptr);
}

} // namespace

GtkWidget *gzum_output_pane_new(GzumPreferences *prefs, GtkWidget *pane) {
    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_paned_set_wide_handle(GTK_PANED(paned), TRUE);
    g_object_set_data_full(G_OBJECT(paned), "gzum-prefs", prefs ? g_object_ref(prefs) : nullptr,
                           prefs ? g_object_unref : nullptr);
    // The views take what the window gains; the output keeps its height and may be
    // collapsed to nothing.
    gtk_paned_pack2(GTK_PANED(paned), pane, FALSE, TRUE);
    g_signal_connect_after(paned, "size-allocate", G_CALLBACK(place), nullptr);
    g_signal_connect(paned, "notify::position", G_CALLBACK(remember), nullptr);
    return paned;
}

void gzum_output_pane_set_views(GtkWidget *paned, GtkWidget *views) {
    gtk_paned_pack1(GTK_PANED(paned), views, TRUE, FALSE);
}
