// The queries' package lists. The text table is pzum's own: the engine's fixed-width table
// cuts long names, and a terminal user must see them whole.
#include "tools/pzum/list_output.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/hold.h"
#include "engine/reports.h"
#include "engine/zum.h"
#include "foundation/display_text.h"

namespace pz {

namespace {

// These widths are minimums. write_text_table widens a column when a value is longer, so a
// 30-character name makes the first column 30 wide in every row, while shorter names leave it at
// 25.
constexpr std::size_t kNameWidth = 25;
constexpr std::size_t kVersionWidth = 15;

// A package's cells are stored as already converted by display_text, so the widths are measured on
// the same text that print_row writes.
struct text_row {
    std::string name, version, description;
};

std::string shown(const char *s) {
    return zu::display_text(s ? s : "");
}

// printf takes a "*" width as an int, hence the casts. A width only pads and never cuts, so a
// description longer than 35 characters is printed whole.
void print_row(const text_row &r, std::size_t name_w, std::size_t version_w) {
    std::printf("%-*s %-*s %-35s\n", static_cast<int>(name_w), r.name.c_str(),
                static_cast<int>(version_w), r.version.c_str(), r.description.c_str());
}

// Installed packages are asked about holds (h not NULL); a held one is marked by its version.
int write_text_table(zuk_info **list, zum_handle *h) {
    // The rows are collected before anything is printed, because the column widths depend on the
    // longest value in the whole list.
    std::vector<text_row> rows;
    std::size_t name_w = kNameWidth;
    std::size_t version_w = kVersionWidth;
    for (zuk_info **p = list; p && *p; ++p) {
        const zuk_info &z = **p;
        std::string name = z.name ? z.name : "";
        if (z.variant) name += std::string("_") + z.variant;
        text_row r{zu::display_text(name), shown(z.version), shown(z.description)};
        // The hold is looked up by the bare name, without the variant. The mark is added before
        // the width is taken, so "1.2 (held)" counts as 10 characters.
        if (h && z.name && zum_is_held(h, z.name)) r.version += " (held)";
        name_w = std::max(name_w, r.name.size());
        version_w = std::max(version_w, r.version.size());
        rows.push_back(std::move(r));
    }
    print_row({"Name (with variant)", "Version", "Description"}, name_w, version_w);
    print_row({"-------------------", "-------", "-----------"}, name_w, version_w);
    for (const text_row &r : rows) print_row(r, name_w, version_w);
    std::putchar('\n');
    return kOk;
}

int write_json_list(zuk_info **list, int kind, const char *command, zum_handle *h) {
    json_writer j;
    j.begin_object().member("command", command).key("packages").begin_array();
    for (zuk_info **p = list; p && *p; ++p) {
        j.begin_object();
        // h is NULL for lists of other kinds than installed, so held is false there and
        // package_members leaves the member out.
        package_members(j, **p, kind, h && (*p)->name && zum_is_held(h, (*p)->name));
        j.end_object();
    }
    j.end_array().end_object();
    return j.print() ? kOk : kFailed;
}

const char *install_reason(const zuk_info &zui) {
    switch (zui.install_type) {
    case 'X':
        return "explicit";
    case 'D':
        return "dependency";
    default:
        return nullptr;
    }
}

} // namespace

bool json_wanted(const session &s) {
    return s.opts().format == report_format::json;
}

void package_members(json_writer &j, const zuk_info &zui, int kind, bool held) {
    j.member("name", zui.name).member("variant", zui.variant).member("version", zui.version);
    j.member("architecture", zum_arch_getname(zui.arch)).member("creator", zui.creator);
    j.member("description", zui.description);
    j.key("depends").begin_array();
    for (char **d = zui.depends; d && *d; ++d) j.value(*d);
    j.end_array();
    j.member("installed_size", static_cast<std::int64_t>(zui.data_size));
    // The key is written for every kind, with null for an installed package, so a reader of the
    // JSON can rely on its presence.
    j.key("download_size");
    if (kind == ZUK_KIND_INSTALLED)
        j.null();
    else
        j.value(static_cast<std::int64_t>(zui.file_size));
    if (kind == ZUK_KIND_INSTALLED) {
        j.member("install_reason", install_reason(zui));
        // install_head is passed on only for a package installed as a dependency.
        j.member("required_by", zui.install_type == 'D' ? zui.install_head : nullptr);
        j.member("installed_at", static_cast<std::int64_t>(zui.install_time));
        j.member("held", held);
    }
}

int write_package_list(session &s, zuk_info **list, int kind, const char *command) {
    std::fflush(stdout);
    // A NULL handle switches off the hold lookups in both the text and the JSON writer.
    zum_handle *h = kind == ZUK_KIND_INSTALLED ? s.handle() : nullptr;
    if (json_wanted(s)) return write_json_list(list, kind, command, h);
    if (s.opts().format == report_format::text) return write_text_table(list, h);
    // A NULL list is replaced by an array holding just the terminator, so the count below has
    // something to read and ends at 0.
    zuk_info *none[] = {nullptr};
    zuk_info **rows = list ? list : none;
    int count = 0;
    while (rows[count]) ++count;
    if (zum_zuk_list_write(stdout, rows, count, kind, list_mode(s.opts()), 0) != 0) {
        complain("cannot write the list");
        return kFailed;
    }
    return kOk;
}

} // namespace pz
