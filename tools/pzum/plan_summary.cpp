// What a request will do, package by package: the kind of change (a downgrade and a
// reinstall told apart from an upgrade), who needs a dependency, the sizes, and the edited
// configuration files an update keeps (their new versions go beside them as NAME.zum-new).
// Shown before a change as text after the plan's table, or as one JSON document.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/chkhash.h"
#include "engine/fileops.h"
#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Drops the sign, so -2048 and 2048 give the same text; a caller that needs the direction goes
// through signed_size.
std::string pretty(int64_t bytes) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, static_cast<double>(bytes < 0 ? -bytes : bytes));
}

// Zero counts as growth here and gets a "+".
std::string signed_size(int64_t bytes) {
    return (bytes < 0 ? "-" : "+") + pretty(bytes);
}

// The match is case-sensitive and anchored at the start, so "Reinstall" is not caught by the
// "Install" test. A null title, or one with another beginning, falls through to "remove".
const char *request_of(const char *title) {
    const std::string t = title ? title : "";
    if (t.starts_with("Install")) return "install";
    if (t.starts_with("Upgrade")) return "upgrade";
    if (t.starts_with("Reinstall")) return "reinstall";
    return "remove";
}

// The first plan whose main package has this name, or null when the package is only in the action
// list, which summarise reads as "not requested". The pointer goes into the vector, so it is good
// only while plans is unchanged.
const planned *plan_of(const std::vector<planned> &plans, const char *name) {
    for (const planned &p : plans)
        if (p.item && p.item->package && p.item->package->name &&
            std::string(p.item->package->name) == name)
            return &p;
    return nullptr;
}

// An update is an upgrade when the update planner's own choice between the two is the new
// version; the same unique name again is a reinstall.
std::string update_kind(const zuk_info *old_zui, const zuk_info *new_zui) {
    if (!old_zui) return "install";
    // Held as a string so that the comparison below is of characters, not of pointers.
    const std::string old_name = zuk_puname(old_zui);
    if (old_name == zuk_puname(new_zui)) return "reinstall";
    // The order matters: the old package is at index 0 and the new one at index 1, with a null to
    // end the list. The result 1 tested below therefore means the new package won; any other
    // result is reported as a downgrade.
    zuk_info *pair[] = {const_cast<zuk_info *>(old_zui), const_cast<zuk_info *>(new_zui), nullptr};
    const char *variant = new_zui->variant && *new_zui->variant ? new_zui->variant : "default";
    return zum_findone(new_zui->name, variant, pair) == 1 ? "upgrade" : "downgrade";
}

// Carried through the untyped ctx pointer of zum_verify to on_verify. It owns nothing: the name
// and the vector must both outlive the verify call.
struct conf_ctx {
    const char *package;
    std::vector<conf_new_entry> *out;
};

// Only edited configuration files are recorded; every other kind of finding is ignored. An edited
// /etc/a.conf is listed with /etc/a.conf.zum-new beside it.
void on_verify(void *ctx, int kind, const char *path) {
    if (kind != ZUM_VERIFY_CONF_EDITED || !path) return;
    auto *c = static_cast<conf_ctx *>(ctx);
    c->out->push_back({c->package, path, std::string(path) + ".zum-new"});
}

// A std::string must not be built from a null pointer. The empty text returned instead becomes
// null in the JSON document.
std::string text(const char *s) {
    return s ? s : "";
}

} // namespace

// Walks the action list in its order and matches each package by name against the plans and the
// inventory. Old versions and size changes come from what is installed at the time of the call, so
// it has to run before the transactions change that.
change_summary summarise(session &s, zua **list, const std::vector<planned> &plans,
                         const char *title) {
    change_summary sum;
    sum.request = request_of(title);
    for (zua **a = list; a && *a; ++a) {
        const zuk_info *pkg = (*a)->package;
        if (!pkg || !pkg->name) continue;
        change_entry e;
        e.name = pkg->name;
        e.variant = text(pkg->variant);
        e.file_size = pkg->file_size;
        e.data_size = pkg->data_size;
        const planned *p = plan_of(plans, pkg->name);
        e.requested = p != nullptr;
        if (!e.requested) e.needed_by = text((*a)->head);
        // A requested package takes its source from its plan; a dependency has no plan and takes
        // it from the action itself.
        const char source = p ? p->item->source : (*a)->origin;
        zu::unique_zui installed(zum_zul_info(s.handle(), pkg->name));
        if ((*a)->action == 'D') {
            e.kind = "remove";
            e.old_version = text(pkg->version);
            e.size_change = -pkg->data_size;
        } else {
            e.new_version = text(pkg->version);
            e.download = source == 'R';
            // An update whose package is not found in the inventory is reported as an install,
            // with its full size as the change.
            if ((*a)->action == 'U' && installed) {
                // A plan that asks for a reinstall settles the kind; otherwise the versions are
                // compared, which can still give "reinstall" for the same unique name.
                e.kind = p && p->action == 'R' ? "reinstall" : update_kind(installed.get(), pkg);
                e.old_version = text(installed->version);
                // With 3000 bytes installed and 5000 in the new package the change is +2000; a
                // smaller new package gives a negative number.
                e.size_change = pkg->data_size - installed->data_size;
                conf_ctx ctx{pkg->name, &sum.conf_new};
                zum_verify(s.handle(), pkg->name, on_verify, &ctx);
            } else {
                e.kind = "install";
                e.size_change = pkg->data_size;
            }
        }
        // The totals are added before the entry is moved into the list, and only downloaded
        // packages count towards the first.
        if (e.download) sum.download += e.file_size;
        sum.size_change += e.size_change;
        sum.entries.push_back(std::move(e));
    }
    return sum;
}

void write_summary_details(session &s, const change_summary &sum) {
    bool headed = false;
    for (const change_entry &e : sum.entries) {
        std::string line;
        if (e.kind == "upgrade" || e.kind == "downgrade")
            line = e.name + " " + e.old_version + " -> " + e.new_version;
        else if (e.kind == "remove")
            line = e.name + " " + e.old_version;
        else
            line = e.name + " " + e.new_version;
        if (e.kind == "downgrade") line += " (older than the installed version)";
        if (!e.requested && e.kind == "remove")
            line += " (installed for " + e.needed_by + ", nothing else needs it)";
        else if (!e.requested)
            line += " (needed by " + e.needed_by + ")";
        // What the table already says in full is not said again.
        if (e.requested && (e.kind == "install" || e.kind == "remove")) continue;
        // The heading waits for the first line that is really printed, so a plain request shows no
        // empty "Details:" section.
        if (!headed) output_line("Details:");
        headed = true;
        // Nine columns fit the longest kinds, "downgrade" and "reinstall", and keep the names
        // aligned.
        output_line("  %-9s %s", e.kind.c_str(), line.c_str());
    }
    // These totals also cover the entries skipped above.
    if (!sum.entries.empty())
        output_line("Download: %s; installed size change: %s", pretty(sum.download).c_str(),
                    signed_size(sum.size_change).c_str());
    if (!sum.conf_new.empty()) {
        output_line("Configuration files you edited stay as they are; the new versions are "
                    "written beside them:");
        for (const conf_new_entry &c : sum.conf_new)
            output_line("  %s (%s of %s)", c.beside.c_str(), c.path.c_str(), c.package.c_str());
    }
    if (!s.held.empty()) {
        output_line("Held back, not upgraded:");
        for (const held_back &h : s.held) {
            std::string what = h.name + " " + h.installed_version;
            if (!h.new_version.empty()) what += " -> " + h.new_version;
            output_line("  %s: %s", what.c_str(), h.reason.c_str());
        }
    }
}

namespace {

// An empty text is written as null.
void member_or_null(json_writer &j, std::string_view name, const std::string &v) {
    // The key is written in both cases, so a reader of the document finds the member in every
    // entry.
    j.key(name);
    if (v.empty())
        j.null();
    else
        j.value(v);
}

} // namespace

void write_summary_json(session &s, const change_summary &sum) {
    json_writer j;
    j.begin_object().member("request", std::string_view(sum.request));
    // Unlike the nullable members, this one is left out altogether unless it is positive.
    if (sum.undoes > 0) j.member("undoes", static_cast<std::int64_t>(sum.undoes));
    j.key("actions").begin_array();
    for (const change_entry &e : sum.entries) {
        j.begin_object()
            .member("action", std::string_view(e.kind))
            .member("name", std::string_view(e.name));
        member_or_null(j, "variant", e.variant);
        member_or_null(j, "old_version", e.old_version);
        member_or_null(j, "new_version", e.new_version);
        j.member("requested", e.requested);
        member_or_null(j, "needed_by", e.needed_by);
        // A package that needs no download reports 0 here, not its file size, so the entries add
        // up to the total below.
        j.member("download_size", static_cast<std::int64_t>(e.download ? e.file_size : 0))
            .member("installed_size", static_cast<std::int64_t>(e.data_size))
            .member("size_change", static_cast<std::int64_t>(e.size_change))
            .end_object();
    }
    j.end_array()
        .key("totals")
        .begin_object()
        .member("download_size", static_cast<std::int64_t>(sum.download))
        .member("size_change", static_cast<std::int64_t>(sum.size_change))
        .end_object()
        .key("conf_new")
        .begin_array();
    for (const conf_new_entry &c : sum.conf_new)
        j.begin_object()
            .member("package", std::string_view(c.package))
            .member("path", std::string_view(c.path))
            .member("new_version_path", std::string_view(c.beside))
            .end_object();
    j.end_array().key("held_back").begin_array();
    // Held packages come from the session, not from the summary, as in the text form.
    for (const held_back &h : s.held) {
        j.begin_object().member("name", std::string_view(h.name));
        member_or_null(j, "installed_version", h.installed_version);
        member_or_null(j, "new_version", h.new_version);
        j.member("reason", std::string_view(h.reason)).end_object();
    }
    j.end_array().end_object();
    // Pending messages go out before the document, and the document is flushed at once, so the two
    // do not mix when both streams share a destination.
    std::fflush(stderr);
    j.print();
    std::fflush(stdout);
}

} // namespace pz
