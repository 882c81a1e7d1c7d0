// One package's details as the UI form "Package details".
#include <new>

#include "engine/fileops.h"
#include "engine/reports/internal.h"
#include "engine/zum.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_builder.h"
#include "ui/zumui.h"

namespace {

using zu::reports::local_time;

// Turns one package record into an ordered list of labels and values and hands it to the UI as a
// form. The kind decides which groups appear: the file size for a package file, the installation
// details for an installed package. A value that is unknown or absent mostly drops its line, which
// is why signature_text gives null for a status it has no words for. Without a record or a UI,
// write_form does nothing and returns 0.
const char *signature_text(int status) {
    switch (status) {
    case ZUS_VERIFIED:
        return "Successfully verified";
    case ZUS_INVALID:
        return "Invalid signature";
    case ZUS_UNTRUSTED:
        return "Untrusted signature";
    case ZUS_MISSING:
        return "Missing signature";
    default:
        return nullptr;
    }
}

void add_size(zu::ekva_builder &f, const char *key, int64_t size) {
    char text[ZUF_PRETTY_SIZE_LEN];
    f.add(key, zum_zuf_pretty_size(text, static_cast<double>(size)));
}

} // namespace

namespace zu::reports {

int write_form(const zuk_info *zui, int kind) {
    // Without a UI there is nobody to show the form to.
    if (!zui || !zumui) return 0;
    return zu::c_boundary(-1, [&] {
        // Repeated keys must be allowed, because each dependency is added under the same label:
        // three dependencies give three "Dependency" lines.
        zu::ekva_builder f(40, EKVA_DUPS);
        f.add("Name", zui->name);
        if (zui->variant) f.add("Variant", zui->variant);
        f.add("Version", zui->version);
        f.add("Architecture", zum_arch_getname(zui->arch));
        f.add("Creator", zui->creator);
        if (zui->description) f.add("Description", zui->description);
        if (const char *sig = signature_text(zui->sig_status)) f.add("Signature", sig);
        if (zui->depends)
            for (char **dep = zui->depends; *dep; ++dep) f.add("Dependency", *dep);
        add_size(f, "Data size", zui->data_size);
        if (kind == ZUK_KIND_FILE) add_size(f, "File size", zui->file_size);
        if (kind == ZUK_KIND_INSTALLED) {
            if (zui->install_time > 0) f.add("Installed at", local_time(zui->install_time));
            // Another type letter gives no "Installed as" line; a dependency without a recorded
            // head still gets one, with nothing after "of".
            if (zui->install_type == 'X')
                f.add("Installed as", "Explicit request");
            else if (zui->install_type == 'D')
                f.add("Installed as",
                      std::string("Dependency of ") + (zui->install_head ? zui->install_head : ""));
            if (const int64_t last = last_update(*zui)) f.add("Last updated at", local_time(last));
        }
        // The additions above are not checked one by one; a failed build shows here as a missing
        // list.
        if (!f.get()) return -1;
        return zumui_write_form(zumui, "Package details", f.get());
    });
}

} // namespace zu::reports
