// Package lists: a UI table, or a text table, CSV or LDIF on a stream (a temporary file
// copied to the user when there is none).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/reports.h"
#include "engine/reports/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_builder.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"
#include "foundation/unique_fd.h"
#include "ui/zumui.h"

namespace {

// Shows a null-terminated array of packages as a UI table or as a zum_ftable on a stream. Without
// a stream, the table goes to a temporary file, which is closed, handed to the UI by path and then
// removed. On the stream path list_row turns each package into an attribute record and reshapes it
// for CSV or LDIF before it is added. The count is used only in the title; the walks end at the
// null element, and a null list gives a table without rows. Kinds other than catalogue and
// installed get an empty title.
std::string list_title(int count, int kind) {
    char text[128];
    if (kind == ZUK_KIND_CATALOGUE)
        std::snprintf(text, sizeof text, "Found %d matching packages in catalogue", count);
    else if (kind == ZUK_KIND_INSTALLED)
        std::snprintf(text, sizeof text, "Found %d matching installed packages", count);
    else
        text[0] = '\0';
    return text;
}

// Opens the table with its columns, adds one row per package and returns the result of the closing
// call. The first row that cannot be built or added ends the work with -1. Row keys repeat the
// column names, so a renamed column must be changed in both places.
int write_ui_table(zuk_info **list, const std::string &title, int with_deps) {
    zu::ekva_builder cols(8, EKVA_DUPS);
    cols.add("Name", "20");
    cols.add("Variant", "10");
    cols.add("Version", "10");
    cols.add("Description", "35");
    if (with_deps) cols.add("Dependencies", "30");
    if (!cols.get() || zumui_write_table_new(zumui, title.c_str(), cols.get()) != 0) {
        zlog(LOG_LVL_ERROR, "Error creating ui table");
        return -1;
    }
    int n = 0;
    for (zuk_info **p = list; p && *p; ++p) {
        const zuk_info &zui = **p;
        zlog(LOG_LVL_DEBUG, "adding %d entry", ++n);
        zu::ekva_builder row(8, EKVA_DUPS);
        row.add("Name", zui.name);
        row.add("Variant", zui.variant);
        row.add("Version", zui.version);
        row.add("Description", zui.description);
        // Must follow the same condition as the column above, so that rows and header have the
        // same fields.
        if (with_deps) {
            zu::unique_str deps(arr2str(zui.depends, ','));
            row.add("Dependencies", deps.get());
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

// A temporary list file, removed whatever happens.
class temp_list {
  public:
    // mkstemp writes the chosen name over the X characters, so path_ holds the real name
    // afterwards.
    temp_list() : path_("/tmp/zui_listXXXXXX") {
        zu::unique_fd fd(mkstemp(path_.data()));
        if (!fd) return;
        // Set before fdopen is tried, so that the file is unlinked even when no stream can be made
        // for it.
        made_ = true;
        file_.reset(fdopen(fd.get(), "w"));
        // On success the stream owns the descriptor and will close it; on failure unique_fd still
        // does. Without the release it would be closed twice.
        if (file_) fd.release();
    }
    ~temp_list() {
        file_.reset();
        if (made_) unlink(path_.c_str());
    }
    // A copy would close the same stream and unlink the same file a second time.
    temp_list(const temp_list &) = delete;
    temp_list &operator=(const temp_list &) = delete;

    FILE *get() const { return file_.get(); }
    const char *path() const { return path_.c_str(); }
    // Closes the stream so that the file can be read whole; true when all was written.
    bool close_stream() {
        // Ownership is given up first, so the destructor does not close the stream again. fclose
        // writes out the buffer, so an error such as a full disk may show only in its result.
        FILE *f = file_.release();
        return f && std::fclose(f) == 0;
    }

  private:
    std::string path_;
    bool made_ = false;
    zu::unique_file file_;
};

// The row in the header's columns, in the header's order, so that every CSV line has the
// header's fields: a column the record lacks is empty, an attribute the header lacks is left
// out, the values of a repeated attribute stay together.
ekva *csv_row(ekva *attrs, ekva *header) {
    // Room for the worst case: every attribute kept and every header column empty.
    zu::ekva_builder row(ekva_nument(attrs) + ekva_nument(header) + 1, EKVA_DUPS);
    // Both loops start past the leading header entry. With columns A, B, C and attributes C=3,
    // A=1, A=2, X=9 the row becomes A=1, A=2, B empty, C=3.
    for (ekva_entry **h = header + 1; *h; ++h) {
        bool any = false;
        for (ekva_entry **e = attrs + 1; *e; ++e)
            if (std::strcmp((*e)->key, (*h)->key) == 0) {
                row.add((*e)->key, (*e)->value);
                any = true;
            }
        if (!any) row.add((*h)->key, nullptr);
    }
    return row.release();
}

// The row of one package: its attribute record, led in LDIF by its DN and unique name.
ekva *list_row(const zuk_info &zui, int kind, int mode, ekva *header) {
    zu::unique_ekva attrs(zuk_info_ekva(&zui, kind));
    if (attrs && mode == ZUM_REPORT_CSV && header) return csv_row(attrs.get(), header);
    // Text mode takes the record unchanged. A record that could not be built also leaves here, as
    // null, which the caller treats as a failure.
    if (!attrs || mode != ZUM_REPORT_LDIF) return attrs.release();
    zu::ekva_builder row(ekva_nument(attrs.get()) + 3, EKVA_DUPS);
    row.add("dn", zu::reports::record_dn(zui));
    row.add("ezukUid", zuk_puname(&zui));
    for (ekva_entry **e = attrs.get() + 1; *e; ++e) row.add((*e)->key, (*e)->value);
    return row.release();
}

int write_stream_table(FILE *out, zuk_info **list, const std::string &title, int kind, int mode,
                       int with_deps) {
    // Declared before the table so that it is destroyed after it; an early return also removes the
    // file. It stays empty when the caller gave a stream.
    std::optional<temp_list> temp;
    if (!out) {
        temp.emplace();
        if (!temp->get()) {
            zlog(LOG_LVL_ERROR, "Error creating tempfile for list: %s", std::strerror(errno));
            return -1;
        }
        out = temp->get();
    }
    zlog(LOG_LVL_DEBUG, "Opening table");
    // Asked for without a package, this yields the column names; csv_row uses them again for each
    // row.
    zu::unique_ekva header(zuk_info_ekva(nullptr, kind));
    // The table comes from calloc, so its owner must release it with free.
    zu::malloc_ptr<zum_ftable> table(
        zum_ftable_new(out, title.c_str(), header.get(), kind, mode, with_deps));
    if (!table) {
        zlog(LOG_LVL_ERROR, "Error creating tempfile for list: %s", std::strerror(errno));
        return -1;
    }
    int n = 0;
    int rc = 0;
    for (zuk_info **p = list; p && *p; ++p) {
        zlog(LOG_LVL_DEBUG, "adding %d entry", ++n);
        zu::unique_ekva row(list_row(**p, kind, mode, header.get()));
        if (!row) {
            // Only the loop stops: the table is still ended below, and the nonzero result keeps a
            // partial list from being shown to the user.
            rc = -1;
            break;
        }
        (void)zum_ftable_add(table.get(), row.get());
    }
    zlog(LOG_LVL_DEBUG, "Closing table");
    (void)zum_ftable_end(table.get(), nullptr);
    if (temp) {
        // The file must be closed before the UI reads it by path, or rows still in the buffer
        // would be missing. An earlier row failure keeps its result and is not reported again.
        if (!temp->close_stream() && rc == 0) {
            zlog(LOG_LVL_ERROR, "Error creating tempfile for list: %s", std::strerror(errno));
            rc = -1;
        }
        zlog(LOG_LVL_DEBUG, "Writing table");
        if (rc == 0 && zumui) (void)zumui_write_file(zumui, temp->path(), 1);
    }
    return rc;
}

} // namespace

int zum_zuk_list_write(FILE *out, zuk_info **list, int count, int kind, int mode, int with_deps) {
    zlog(LOG_LVL_DEBUG, out ? "Writing list to file" : "Writing list to ui");
    return zu::c_boundary(-1, [&] {
        const std::string title = list_title(count, kind);
        if (mode == ZUM_REPORT_UI_TABLE) return write_ui_table(list, title, with_deps);
        return write_stream_table(out, list, title, kind, mode, with_deps);
    });
}
