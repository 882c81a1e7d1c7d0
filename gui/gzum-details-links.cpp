// Links between packages in the details dialog. What requires an installed package comes from
// pzum (`rdepends` as JSON), so the window and the command line name the same packages.
#include "gui/gzum-details-links.h"

#include <glib/gi18n.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/inventory.h"
#include "engine/zum.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-cmdline.h"
#include "gui/gzum-details.h"
#include "gui/gzum-json.h"
#include "gui/gzum-pzum-query.h"

namespace {

constexpr const char *kTarget = "gzum-link-target";

// The installed record of name, else the catalogue's newest; NULL when neither has it.
zuk_info *record_named(const char *name) {
    if (zuk_info *zui = zum_zul_info(zum, name)) return zui;
    GList *found = gzum_app_packages_available(name, 0);
    zuk_info *chosen = nullptr;
    for (GList *l = found; l; l = l->next) {
        auto *zui = static_cast<zuk_info *>(l->data);
        if (!chosen && zui && zui->name && std::string(zui->name) == name)
            chosen = zui;
        else
            zuk_info_free(zui);
    }
    g_list_free(found);
    return chosen;
}

gboolean on_link(GtkLinkButton *link, gpointer dialog) {
    const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(link), kTarget));
    if (!name) return TRUE;
    if (zuk_info *zui = record_named(name)) {
        gzum_app_details_dialog(GTK_WINDOW(dialog), zui, nullptr);
        zuk_info_free(zui);
    }
    // Handled here: the link is no address to open.
    return TRUE;
}

std::vector<std::string> required_by(const char *name) {
    std::vector<std::string> out;
    const gz::query_result r =
        gz::pzum_query(gz::program_word() + " --format json rdepends -- " + gz::shell_quoted(name));
    if (r.exit_status != 0) return out;
    if (const auto doc = gz::json_document_in(r.out))
        for (const gz::json_value &v : (*doc)["installed"].items()) out.push_back(v.str());
    return out;
}

void add_line(GtkBox *box, GtkWindow *dialog, const char *title,
              const std::vector<std::string> &names) {
    if (names.empty()) return;
    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *label = gtk_label_new(title);
    gtk_widget_set_margin_end(label, 6);
    gtk_box_pack_start(GTK_BOX(line), label, FALSE, FALSE, 0);
    for (const std::string &n : names) {
        GtkWidget *link = gtk_link_button_new_with_label(("zum:" + n).c_str(), n.c_str());
        gtk_widget_set_tooltip_text(link, _("Show the details of this package"));
        g_object_set_data_full(G_OBJECT(link), kTarget, g_strdup(n.c_str()), g_free);
        g_signal_connect(link, "activate-link", G_CALLBACK(on_link), dialog);
        gtk_box_pack_start(GTK_BOX(line), link, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(box, line, FALSE, FALSE, 0);
}

} // namespace

char *gzum_details_dependency_name(const char *dependency) {
    if (!dependency) return g_strdup("");
    const char *end = dependency;
    while (*end && !g_ascii_isspace(*end) &&
           std::string_view("<>=(!").find(*end) == std::string_view::npos)
        ++end;
    return g_strndup(dependency, static_cast<gsize>(end - dependency));
}

void gzum_details_add_links(GtkBox *box, GtkWindow *dialog, const zuk_info *zui) {
    if (!zui || !zui->name) return;
    std::vector<std::string> deps;
    for (char **d = zui->depends; d && *d; ++d) {
        char *name = gzum_details_dependency_name(*d);
        if (*name) deps.emplace_back(name);
        g_free(name);
    }
    add_line(box, dialog, _("Depends on:"), deps);
    if (zui->install_time > 0) add_line(box, dialog, _("Required by:"), required_by(zui->name));
}
