// Package lists written to a stream: a fixed-width text table, CSV or LDIF records. Text and
// CSV show values escaped (foundation/display_text.h); LDIF carries them in Base64.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/reports.h"
#include "foundation/c_boundary.h"
#include "foundation/display_text.h"
#include "foundation/ekva_builder.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "ldif/ldif.h"

namespace {

// Writes a table in three steps: zum_ftable_new stores the stream and mode and writes the header,
// zum_ftable_add writes one row in that mode, and zum_ftable_end adds a closing newline and
// flushes. The stream is borrowed and stays open, and ending a table does not free it. The widths
// in this format are minimums: a long version or description pushes past its column, and only the
// name is shortened, by display_name.
constexpr const char *kRowFormat = "%-25s %-15s %-35s\n";

const char *str(const char *s) {
    return s ? s : "";
}

// The name with its variant, as much as fits the 25 columns of the table's first column.
std::string display_name(ekva *row) {
    // Lengths are counted in bytes, before the value is escaped for display. A name of 20
    // characters with the variant "debug" would take 26, so it is cut to 24 and ends in "_deb";
    // without a variant 25 characters may stay.
    const std::string name = str(ekva_getval(row, "ezukName"));
    if (const char *variant = ekva_getval(row, "ezukVariant"))
        return (name + "_" + variant).substr(0, 24);
    return name.substr(0, 25);
}

// With keys set the line holds the names of the entries, as for the header; with 0 it holds their
// values. The newline is added here.
void write_csv(FILE *out, ekva *rec, int keys) {
    zu::unique_str line(ekva2csv(rec, ',', 0, keys));
    if (line) std::fputs(line.get(), out);
    std::fputc('\n', out);
}

// The row with its values as they are shown, for CSV, whose quoting leaves them raw.
zu::unique_ekva shown_row(ekva *row) {
    zu::ekva_builder out(ekva_nument(row) + 1, EKVA_DUPS);
    ekva_entry **e = row;
    // The leading header entry is recognised by its prefix and is not copied; a record without one
    // is read from its first entry.
    if (*e && std::strncmp((*e)->key, EKVA_HEADER_PREFIX, std::strlen(EKVA_HEADER_PREFIX)) == 0)
        ++e;
    for (; *e; ++e) {
        // A null value stays null but keeps its entry, so that the row does not lose a CSV field.
        if ((*e)->value)
            out.add((*e)->key, zu::display_text((*e)->value));
        else
            out.add((*e)->key, nullptr);
    }
    return zu::unique_ekva(out.release());
}

} // namespace

zum_ftable *zum_ftable_new(FILE *out, const char *title, ekva *header, int kind, int mode,
                           int with_deps) {
    (void)title;
    if (!out) return nullptr;
    // Allocated with calloc because callers release the table with free.
    auto *t = static_cast<zum_ftable *>(std::calloc(1, sizeof(zum_ftable)));
    if (!t) {
        zlog(LOG_LVL_ERROR, "Failed to initiallize ftable");
        return nullptr;
    }
    t->with_deps = with_deps;
    t->kind = kind;
    t->mode = mode;
    t->out = out;
    t->rows = 0;
    if (mode == ZUM_REPORT_CSV) {
        // Writes the column names. The rows must bring the same columns in the same order, which
        // list_row arranges.
        write_csv(out, header, 1);
    } else if (mode == ZUM_REPORT_LDIF) {
        zlog(LOG_LVL_DEBUG, "Ldif needs no header");
    } else {
        std::fprintf(out, kRowFormat, "Name (with variant)", "Version", "Description");
        std::fprintf(out, kRowFormat, "-------------------", "-------", "-----------");
        std::fflush(out);
    }
    return t;
}

int zum_ftable_add(zum_ftable *t, ekva *row) {
    // A refused row writes nothing and does not count in rows.
    if (!t || !t->out || !row) return -1;
    // A failure inside the body comes back as false and becomes -1, so that no exception leaves
    // this C function.
    if (!zu::c_boundary_void([&] {
            if (t->mode == ZUM_REPORT_CSV) {
                zu::unique_ekva shown(shown_row(row));
                if (shown) write_csv(t->out, shown.get(), 0);
            } else if (t->mode == ZUM_REPORT_LDIF) {
                ekva_entry **e = row;
                // Entries proper start after the header.
                if (*e && std::strncmp((*e)->key, EKVA_HEADER_PREFIX,
                                       std::strlen(EKVA_HEADER_PREFIX)) == 0)
                    ++e;
                for (; *e; ++e) {
                    // An entry without a value gets no attribute line. Keys marked ";binary" are
                    // left out too, because this path writes values as text strings.
                    if (!(*e)->value || std::strstr((*e)->key, ";binary")) continue;
                    (void)ldif_fwrite(t->out, (*e)->key, (*e)->value, 0, LDIF_UTF8);
                }
                (void)ldif_fwrite(t->out, nullptr, nullptr, 0, LDIF_UTF8);
            } else {
                std::fprintf(t->out, kRowFormat, zu::display_text(display_name(row)).c_str(),
                             zu::display_text(str(ekva_getval(row, "ezukVersion"))).c_str(),
                             zu::display_text(str(ekva_getval(row, "ezukDescription"))).c_str());
            }
        }))
        return -1;
    ++t->rows;
    return 0;
}

int zum_ftable_end(zum_ftable *t, void *unused) {
    (void)unused;
    if (!t || !t->out) return -1;
    // Written in each mode, also after a table without rows.
    std::fputc('\n', t->out);
    std::fflush(t->out);
    return 0;
}
