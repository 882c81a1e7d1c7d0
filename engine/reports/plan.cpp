// Action plans: LDIF change records on standard output, or a UI table with sizes.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "engine/reports.h"
#include "engine/reports/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_builder.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "ldif/ldif.h"
#include "ui/zumui.h"

namespace {

using zu::reports::action_word;

// Presents an action list either as LDIF change records on standard output or as a UI table. Both
// walks end at the null element and take a null list as empty, but they treat an action without a
// package differently: write_changes skips it, while write_table keeps its row with no name or
// version and sizes of 0. Sizes are whole kilobytes rounded down, so 2047 bytes show as 1 and 1023
// as 0.
std::string kilobytes(int64_t bytes) {
    // A negative size is nonsense; it shows as nothing to fetch or install.
    const auto kb = static_cast<unsigned long>(bytes > 0 ? bytes / 1024 : 0);
    char text[32];
    // Pads to seven characters, so 2048 bytes give six blanks and a 2. A longer number widens the
    // text instead of being cut; 32 bytes hold the largest unsigned long.
    std::snprintf(text, sizeof text, "%7lu", kb);
    return text;
}

int write_changes(zua **list) {
    for (zua **p = list; p && *p; ++p) {
        const zuk_info *zui = (*p)->package;
        if (!zui) continue;
        zu::ekva_builder rec(8, EKVA_DUPS);
        rec.add("dn", zu::reports::record_dn(*zui));
        // An action letter without a word leaves the attribute out of the record.
        if (const char *word = action_word((*p)->action)) rec.add("changeType", word);
        rec.add("ezukUid", zuk_puname(zui));
        rec.add("ezukName", zui->name);
        rec.add("ezukVersion", zui->version);
        rec.add("ezukDescription", zui->description);
        // Covers all additions above. Records printed for earlier actions stay printed when this
        // one fails.
        if (!rec.get()) return -1;
        zu::unique_str text(ekva2ldif(rec.get()));
        if (!text) return -1;
        std::printf("%s\n", text.get());
    }
    // Pushes the records out of the buffer before the caller goes on.
    std::fflush(stdout);
    return 0;
}

int write_table(zua **list, const char *title, int with_sizes) {
    zu::ekva_builder cols(8, EKVA_DUPS);
    cols.add("Action", "10");
    cols.add("Package", "25");
    cols.add("Version", "10");
    // The size columns and the size cells below depend on the same flag and use the same names;
    // change them together.
    if (with_sizes) {
        cols.add("Package size in kb", "10");
        cols.add("Installed size in kb", "10");
    }
    if (!cols.get() || zumui_write_table_new(zumui, title, cols.get()) != 0) {
        zlog(LOG_LVL_ERROR, "Error creating ui table");
        return -1;
    }
    int n = 0;
    for (zua **p = list; p && *p; ++p) {
        const zuk_info *zui = (*p)->package;
        zlog(LOG_LVL_DEBUG, "adding %d entry", ++n);
        zu::ekva_builder row(8, EKVA_DUPS);
        // The word is null for an unknown action; the key is still added, so the row keeps its
        // Action field, unlike the LDIF form.
        row.add("Action", action_word((*p)->action));
        row.add("Package", zui ? zui->name : nullptr);
        row.add("Version", zui ? zui->version : nullptr);
        if (with_sizes) {
            row.add("Package size in kb", kilobytes(zui ? zui->file_size : 0));
            row.add("Installed size in kb", kilobytes(zui ? zui->data_size : 0));
        }
        if (!row.get() || zumui_write_table_add(zumui, row.get(), 1) != 0) {
            zlog(LOG_LVL_ERROR, "Error adding entry to ui table");
            return -1;
        }
    }
    const int rc = zumui_write_table_end(zumui, nullptr);
    if (rc < 0) zlog(LOG_LVL_ERROR, "Error writing ui table");
    return rc;
}

} // namespace

int zum_zua_list_write(zua **list, void *unused, const char *title, int mode, int with_sizes) {
    (void)unused;
    return zu::c_boundary(-1, [&] {
        // Every other mode, the text mode included, gets the UI table.
        if (mode == ZUM_REPORT_LDIF) return write_changes(list);
        return write_table(list, title, with_sizes);
    });
}
