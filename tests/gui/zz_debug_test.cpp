/*
 * Opens a GTK file chooser thirty times and has a scripted callback pick the same temporary file
 * in it. The callback sets the file name and returns false until the chooser reports that name and
 * a visible list has a selected row; then it accepts. After each round the response and the chosen
 * name are compared, and a difference is printed with the round's number.
 */
#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
namespace zumtest {
TEST(ZZDebug, Chooser) {
    TmpDir t;
    const std::string path = t.write("local-3.1.zuk", "x");
    for (int i = 0; i < 30; ++i) {
        GtkWidget *chooser = gtk_file_chooser_dialog_new("Open File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, ".zuk");
        gtk_file_filter_add_pattern(filter, "*.zuk");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        // Set up before gtk_dialog_run, which blocks in its own main loop until the dialog gets a
        // response.
        dialog_script script({{"Open File", [path](GtkDialog *d) {
                GtkFileChooser *fc = GTK_FILE_CHOOSER(d);
                gchar *now = gtk_file_chooser_get_filename(fc);
                bool listed = false;
                for (GtkWidget *tv : descendants_of_type(GTK_WIDGET(d), GTK_TYPE_TREE_VIEW))
                    if (gtk_widget_get_mapped(tv) && gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(tv))) > 0) listed = true;
                const bool ready = now && path == now && listed;
                g_free(now);
                if (!ready) { gtk_file_chooser_set_filename(fc, path.c_str()); return false; }
                gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                return true; }}});
        int r = gtk_dialog_run(GTK_DIALOG(chooser));
        // The name has to be read before the chooser is destroyed, and the returned string belongs
        // to the caller.
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        if (r != GTK_RESPONSE_ACCEPT || !f || path != f) fprintf(stderr, "MISMATCH %d: r=%d f=%s\n", i, r, f ? f : "(null)");
        g_free(f);
        gtk_widget_destroy(chooser);
    }
}
}
