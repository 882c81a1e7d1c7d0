// The findings of a verification in plain words: the engine's own text lists the files
// that match and logs those that do not, which left the window quiet about the damage.
#include "gui/gzum-verify-report.h"

#include <glib/gi18n.h>

#include <set>

#include "engine/chkhash.h"
#include "engine/inventory.h"
#include "foundation/strlist.h"

namespace gz {

namespace {

const char *finding_words(int kind) {
    switch (kind) {
    case ZUM_VERIFY_CHANGED:
        return _("changed file");
    case ZUM_VERIFY_MISSING:
        return _("missing file");
    case ZUM_VERIFY_CONF_EDITED:
        return _("edited configuration file");
    case ZUM_VERIFY_CONF_MISSING:
        return _("missing configuration file");
    case ZUM_VERIFY_COPY_CHANGED:
        return _("changed stored copy");
    default:
        return _("missing stored copy");
    }
}

struct gathered {
    verify_report *report;
    int edited = 0;
};

void on_finding(void *ctx, int kind, const char *path) {
    auto *g = static_cast<gathered *>(ctx);
    g->report->lines += std::string(finding_words(kind)) + " " + (path ? path : "") + "\n";
    // An edited configuration file is the user's own change, not damage (as pzum verify).
    if (kind == ZUM_VERIFY_CONF_EDITED)
        ++g->edited;
    else
        ++g->report->differ;
}

std::string plural(const char *one, const char *many, int n) {
    gchar *text = g_strdup_printf(ngettext(one, many, static_cast<gulong>(n)), n);
    std::string out(text);
    g_free(text);
    return out;
}

// The package's files on the system: those of its file index and its configuration files.
int files_on_system(zum_handle *h, const char *name) {
    std::set<std::string> paths;
    for (char **list : {zum_zul_index(h, name), zum_zul_conf_files(h, name)}) {
        for (char **p = list; p && *p; ++p) paths.insert(*p);
        arr_free(list);
    }
    return static_cast<int>(paths.size());
}

} // namespace

verify_report verify_findings(zum_handle *h, const char *name) {
    verify_report report;
    gathered g{&report};
    if (zum_verify(h, name, on_finding, &g) != 0) {
        report.outcome = std::string(_("The files could not be verified")) + "\n";
        return report;
    }
    const int files = files_on_system(h, name);
    if (report.differ > 0)
        report.outcome = plural("%d file differs", "%d files differ", report.differ) + "\n";
    else if (g.edited > 0)
        report.outcome = plural("%d configuration file was edited, the others match",
                                "%d configuration files were edited, the others match", g.edited) +
                         "\n";
    else if (files == 1)
        report.outcome = std::string(_("The file matches")) + "\n";
    else
        report.outcome = plural("All %d file match", "All %d files match", files) + "\n";
    return report;
}

} // namespace gz
