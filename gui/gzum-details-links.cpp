// Links between packages in the details dialog. What requires an installed package comes from
// pzum (`rdepends` as JSON), so the window and the command line name the same packages.
#include "gui/gzum-details-links.h"

#include <glib/gi18n.h>

#include <map>
#include <optional>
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
#include "gui/gzum-viewers.h"

namespace {

// Packs link buttons for a package's dependencies, its dependents and its files into the details
// dialog, and opens what a link stands for when it is clicked. gzum_details_add_links builds the
// lines while the dialog is being made; the handlers run later and find what they act on under
// this one data key, which leaves their user data free to carry the dialog. A package link keeps
// its own copy of a name there, the files link a borrowed record. Dependents and files are asked
// of pzum as JSON, dependencies come straight from the record.
constexpr const char *kTarget = "gzum-link-target";

// The installed record of name, else the catalogue's newest; NULL when neither has it.
zuk_info *record_named(const char *name) {
    // Whichever source answers, the caller gets a record of its own to release with zuk_info_free.
    if (zuk_info *zui = zum_zul_info(zum, name)) return zui;
    GList *found = gzum_app_packages_available(name, 0);
    zuk_info *chosen = nullptr;
    // The first record whose name matches exactly is kept and the others are freed on the spot, so
    // the order of the list decides which version is shown.
    for (GList *l = found; l; l = l->next) {
        auto *zui = static_cast<zuk_info *>(l->data);
        if (!chosen && zui && zui->name && std::string(zui->name) == name)
            chosen = zui;
        else
            zuk_info_free(zui);
    }
    // Frees the list cells only; the records were either freed in the loop or are now the
    // caller's.
    g_list_free(found);
    return chosen;
}

gboolean on_link(GtkLinkButton *link, gpointer dialog) {
    const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(link), kTarget));
    if (!name) return TRUE;
    if (zuk_info *zui = record_named(name)) {
        // This returns only after the nested dialog has closed, so the record can be freed right
        // behind it.
        gzum_app_details_dialog(GTK_WINDOW(dialog), zui, nullptr);
        zuk_info_free(zui);
    }
    // Handled here: the link is no address to open.
    return TRUE;
}

std::vector<std::string> required_by(const char *name) {
    std::vector<std::string> out;
    // The double dash ends the options, so a name that starts with a dash is still taken as a
    // name.
    const gz::query_result r =
        gz::pzum_query(gz::program_word() + " --format json rdepends -- " + gz::shell_quoted(name));
    // A failed query looks the same as no dependents: add_line drops the line for an empty list.
    if (r.exit_status != 0) return out;
    if (const auto doc = gz::json_document_in(r.out))
        for (const gz::json_value &v : (*doc)["installed"].items()) out.push_back(v.str());
    return out;
}

void add_line(GtkBox *box, GtkWindow *dialog, const char *title,
              const std::vector<std::string> &names) {
    // Nothing is packed for an empty list, so a title never stands without links.
    if (names.empty()) return;
    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *label = gtk_label_new(title);
    gtk_widget_set_margin_end(label, 6);
    gtk_box_pack_start(GTK_BOX(line), label, FALSE, FALSE, 0);
    for (const std::string &n : names) {
        // The zum: address only fills the constructor's argument; on_link takes the name from the
        // object data instead.
        GtkWidget *link = gtk_link_button_new_with_label(("zum:" + n).c_str(), n.c_str());
        gtk_widget_set_tooltip_text(link, _("Show the details of this package"));
        // The link needs its own copy, because names is gone by the time of a click; g_free runs
        // when the link goes.
        g_object_set_data_full(G_OBJECT(link), kTarget, g_strdup(n.c_str()), g_free);
        g_signal_connect(link, "activate-link", G_CALLBACK(on_link), dialog);
        gtk_box_pack_start(GTK_BOX(line), link, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(box, line, FALSE, FALSE, 0);
}

// Gives nothing when pzum did not start or no document was found in its output. args enters the
// command as it stands, so callers quote names themselves.
std::optional<gz::json_value> pzum_json(const std::string &args) {
    const gz::query_result r = gz::pzum_query(gz::program_word() + " --format json " + args);
    // verify writes its document also when it finds something (exit status 1).
    return r.started ? gz::json_document_in(r.out) : std::nullopt;
}

// What pzum says about the package's files, one line each; configuration files of an
// installed package with their state, as verify finds it.
std::vector<std::string> file_lines(const char *name, bool installed) {
    const std::string quoted = gz::shell_quoted(name);
    const auto files =
        pzum_json(std::string(installed ? "files -- " : "files --catalogue -- ") + quoted);
    // Maps a path to the word shown for it. A path is found again only when verify and files spell
    // it alike, and a later finding for the same path replaces an earlier one.
    std::map<std::string, std::string> state;
    if (installed)
        if (const auto v = pzum_json("verify -- " + quoted))
            for (const gz::json_value &p : (*v)["packages"].items())
                for (const gz::json_value &f : p["findings"].items()) {
                    // A kind other than these four leaves no entry, so such a file is shown as if
                    // verify had said nothing about it.
                    const std::string kind = f["kind"].str();
                    if (kind == "configuration_edited") state[f["path"].str()] = _("edited");
                    if (kind == "configuration_missing") state[f["path"].str()] = _("missing");
                    if (kind == "changed") state[f["path"].str()] = _("changed");
                    if (kind == "missing") state[f["path"].str()] = _("missing");
                }
    std::vector<std::string> out;
    // Without a file list there are no lines to attach the states to, whatever verify said.
    if (!files) return out;
    for (const gz::json_value &f : (*files)["files"].items()) {
        const std::string path = f["path"].str(), type = f["type"].str();
        const auto found = state.find(path);
        std::string line = path;
        if (type == "link") line += " -> " + f["target"].str() + " (" + _("link") + ")";
        // An edited file becomes "/etc/a.conf (configuration, edited)", one without a finding
        // "(configuration, as installed)", and one from the catalogue just "(configuration)", as
        // nothing was verified for it.
        if (type == "configuration") {
            line += std::string(" (") + _("configuration");
            if (installed)
                line += ", " + (found != state.end() ? found->second : _("as installed"));
            line += ")";
        } else if (found != state.end()) {
            // Files of other types are marked only when there is a finding, as in "/usr/bin/a
            // (changed)".
            line += " (" + found->second + ")";
        }
        out.push_back(line);
    }
    return out;
}

gboolean on_files(GtkLinkButton *link, gpointer dialog) {
    const auto *zui = static_cast<const zuk_info *>(g_object_get_data(G_OBJECT(link), kTarget));
    if (!zui || !zui->name) return TRUE;
    const std::vector<std::string> lines = file_lines(zui->name, zui->install_time > 0);
    // The array borrows the text of lines, which therefore has to live until the viewer returns;
    // the closing null marks its end.
    std::vector<char *> arr;
    for (const std::string &l : lines) arr.push_back(const_cast<char *>(l.c_str()));
    arr.push_back(nullptr);
    gzum_app_view_list(GTK_WINDOW(dialog), _("Package files"), arr.data());
    return TRUE;
}

void add_files_line(GtkBox *box, GtkWindow *dialog, const zuk_info *zui) {
    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *label = gtk_label_new(_("Files:"));
    gtk_widget_set_margin_end(label, 6);
    gtk_box_pack_start(GTK_BOX(line), label, FALSE, FALSE, 0);
    GtkWidget *link = gtk_link_button_new_with_label("zum:files", _("Show files"));
    gtk_widget_set_tooltip_text(link, _("The files of this package, as pzum lists them"));
    // The record outlives the dialog's links: the dialog runs while its caller holds it.
    g_object_set_data(G_OBJECT(link), kTarget, const_cast<zuk_info *>(zui));
    g_signal_connect(link, "activate-link", G_CALLBACK(on_files), dialog);
    gtk_box_pack_start(GTK_BOX(line), link, FALSE, FALSE, 0);
    gtk_box_pack_start(box, line, FALSE, FALSE, 0);
}

} // namespace

// Copies up to the first space or constraint character: "libfoo>=1.2" and "libfoo (>= 1.2)" both
// give "libfoo". NULL gives a new empty string, so the result can be freed in every case.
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
    // Names keep the record's order and are not merged: "foo>=1" and "foo<2" make two links to
    // foo. An entry that starts with a constraint character yields an empty name and is left out.
    for (char **d = zui->depends; d && *d; ++d) {
        char *name = gzum_details_dependency_name(*d);
        if (*name) deps.emplace_back(name);
        g_free(name);
    }
    add_line(box, dialog, _("Depends on:"), deps);
    // pzum is asked for the dependents while the dialog is being built; the file list waits for a
    // click.
    if (zui->install_time > 0) add_line(box, dialog, _("Required by:"), required_by(zui->name));
    // A package file's contents are offered by its own dialog; a catalogue package has a
    // signature status of 0 and no install time.
    if (zui->install_time > 0 || zui->sig_status == 0) add_files_line(box, dialog, zui);
}
