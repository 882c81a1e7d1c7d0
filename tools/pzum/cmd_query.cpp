// The read-only queries: list, search, info, files, owner. They take no lock and need no
// privileges beyond reading the inventory and the catalogue.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/findpkg.h"
#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/reports.h"
#include "engine/zuf.h"
#include "tools/pzum/catalogue_file.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/list_output.h"
#include "tools/pzum/pzum.h"
#include "tools/pzum/query_pattern.h"

namespace pz {

namespace {

// Answers the read-only queries by asking the engine for package records or file lists, then
// filtering, sorting and writing them. list and search work on null-terminated arrays of zuk_info
// records, where it matters which side frees each record. info and files accept a package name or
// a package file and tell them apart by spelling, while owner goes the other way, from a path to
// its package. Options are checked before the session starts, and a connection is made only on the
// paths that consult the catalogue.
const char *signature_word(int status) {
    switch (status) {
    case ZUS_VERIFIED:
        return "Successfully verified";
    case ZUS_MISSING:
        return "Missing signature";
    case ZUS_UNTRUSTED:
        return "Untrusted signature";
    case ZUS_INVALID:
        return "Invalid signature";
    case ZUS_CERT_EXPIRED:
        return "Certificate expired";
    case ZUS_CERT_NOT_YET_VALID:
        return "Certificate not yet valid";
    default:
        return "Not checked";
    }
}

// A slash anywhere, or an ending of .zuk with something before it, marks a file. So "foo.zuk" and
// "./foo" are files, while "foo" and a bare ".zuk" are taken as package names.
bool names_package_file(const std::string &what) {
    return what.find('/') != std::string::npos ||
           (what.size() > 4 && what.compare(what.size() - 4, 4, ".zuk") == 0);
}

// A new NULL-terminated array of the records in v (taken over).
unique_zui_list to_list(std::vector<zuk_info *> &v) {
    // The extra slot is for the closing null, so an empty vector still gives a valid list.
    auto *arr = static_cast<zuk_info **>(std::malloc((v.size() + 1) * sizeof(zuk_info *)));
    if (!arr) {
        // The records were handed over by the caller, so they have to be freed here before the
        // throw or they would leak.
        for (zuk_info *z : v) zuk_info_free(z);
        v.clear();
        throw std::bad_alloc();
    }
    std::copy(v.begin(), v.end(), arr);
    arr[v.size()] = nullptr;
    // Emptying the vector leaves the caller with no pointers to records that now belong to the
    // list.
    v.clear();
    return unique_zui_list(arr);
}

// Leaves in list only the records pattern matches (all without a pattern), freeing the rest.
void keep_matching(zuk_info **list, const std::optional<query_pattern> &pattern) {
    if (!list || !pattern) return;
    // Compacts the array in place. The write position never passes the read position, so only
    // slots already read are overwritten. With A, B and C where B does not match, B is freed, C
    // moves to the second slot and the third becomes the null.
    zuk_info **to = list;
    for (zuk_info **p = list; *p; ++p) {
        if (pattern->matches(**p))
            *to++ = *p;
        else
            zuk_info_free(*p);
    }
    *to = nullptr;
}

// Shows the installed package whose configuration files or links hold path; false when
// none does.
bool owner_of_conf_or_link(session &s, const std::string &path, json_writer *j) {
    // Goes through the installed packages and stops at the first match, looking at a package's
    // configuration files before its links. With a writer, the members go into an object the
    // caller has opened and will close; without one, a text line is printed.
    zu::unique_arr names(zum_list_arr(s.handle(), 1));
    for (char **n = names.get(); n && *n; ++n) {
        zu::unique_arr confs(zum_zul_conf_files(s.handle(), *n));
        for (char **p = confs.get(); p && *p; ++p)
            if (path == *p) {
                if (j)
                    j->member("package", *n).member("type", "configuration").key("target").null();
                else
                    output_line("%s: %s (configuration)", *n, path.c_str());
                return true;
            }
        zu::unique_arr links(zum_zul_links(s.handle(), *n));
        // The array holds pairs, the link's path and then its target, hence the step of two. Both
        // halves are tested so that the walk ends at the closing null.
        for (char **p = links.get(); p && p[0] && p[1]; p += 2)
            if (path == p[0]) {
                if (j)
                    j->member("package", *n).member("type", "link").member("target", p[1]);
                else
                    output_line("%s: %s -> %s (link)", *n, path.c_str(), p[1]);
                return true;
            }
    }
    return false;
}

// The filter runs on the raw array before the owner takes it. If the engine leaves the pointer
// null, keep_matching returns at once and the result is an empty owner.
unique_zui_list installed_matching(session &s, const std::optional<query_pattern> &pattern) {
    zuk_info **installed = nullptr;
    zum_list_zui(s.handle(), nullptr, 1, &installed);
    keep_matching(installed, pattern);
    return unique_zui_list(installed);
}

// Asks the engine about each matching installed package in turn and collects the catalogue records
// of those with an update. The pattern is therefore tested against the installed record, not
// against the newer one.
int list_updates(session &s, const std::optional<query_pattern> &pattern) {
    unique_zui_list installed = installed_matching(s, pattern);
    std::vector<zuk_info *> found;
    for (zuk_info **p = installed.get(); p && *p; ++p) {
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_update(s.handle(), s.conn(), (*p)->name, nullptr, nullptr, nullptr, &raw));
        // The item is released at the end of this round, so the record is copied to outlive it.
        // to_list later takes over the copies.
        if (item && item->package) found.push_back(zuk_info_copy(item->package));
    }
    unique_zui_list updates = to_list(found);
    return write_package_list(s, updates.get(), ZUK_KIND_CATALOGUE, "list");
}

// The returned string is a copy, made before the local buffer goes out of scope.
std::string pretty(std::int64_t size) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, static_cast<double>(size));
}

// Where the catalogue's record says its package file lies, without the file's own name.
std::string repository_of(const zuk_info *cat) {
    if (!cat) return "";
    // The absolute address is preferred to the relative one. Everything from the last slash on is
    // then cut off: "pool/main/foo.zuk" gives "pool/main", and an address without a slash is
    // returned whole.
    const char *uri = cat->abs_uri ? cat->abs_uri : cat->rel_uri;
    if (!uri) return "";
    std::string where(uri);
    const std::size_t slash = where.rfind('/');
    return slash == std::string::npos ? where : where.substr(0, slash);
}

// What info adds to the engine's details: sizes, where a package comes from and, for an
// installed package, the newest version the catalogue offers beyond it.
struct info_extras {
    // Negative means unknown, so that a real size of zero can still be shown.
    std::int64_t download = -1; // unknown
    std::string repository;
    std::string newer; // empty: none on offer (or no catalogue)
    bool held = false;
};

// What can be filled in depends on where the record came from. A package file gives only its size,
// a catalogue record gives size and repository, and an installed package has to be looked up in
// the catalogue for both.
info_extras extras_of(session &s, const zuk_info &zui, int kind) {
    info_extras e;
    if (kind == ZUK_KIND_FILE) {
        e.download = zui.file_size;
        return e;
    }
    if (kind == ZUK_KIND_CATALOGUE) {
        e.download = zui.file_size;
        e.repository = repository_named(s, repository_of(&zui));
        return e;
    }
    e.held = zui.name && zum_is_held(s.handle(), zui.name);
    // The hold comes from the inventory and is already set at this point, so it is still reported
    // without a connection.
    if (!s.conn()) return e;
    const char *variant = zui.variant ? zui.variant : "default";
    // Looks for exactly the installed version and variant, since that is the file whose size and
    // repository describe this package. If the catalogue no longer has that version, both stay
    // unknown.
    zu::unique_zui same(zum_findone_zuc(s.handle(), zui.name, variant, zui.version, s.conn()));
    if (same) {
        e.download = same->file_size;
        e.repository = repository_named(s, repository_of(same.get()));
    }
    zu::unique_zui newest(zum_findone_zuc(s.handle(), zui.name, variant, nullptr, s.conn()));
    // strverscmp compares runs of digits as numbers, so 1.10 counts as newer than 1.9, which a
    // plain string comparison would get wrong. An equal or older catalogue version leaves the
    // field empty.
    if (newest && newest->version && zui.version && strverscmp(newest->version, zui.version) > 0)
        e.newer = newest->version;
    return e;
}

// Download size and repository are left out when unknown. The lines on a newer version and on a
// hold apply to installed packages alone.
void print_extras(const zuk_info &zui, int kind, const info_extras &e) {
    if (e.download >= 0) output_line("Download size: %s", pretty(e.download).c_str());
    output_line("Installed size: %s", pretty(zui.data_size).c_str());
    if (!e.repository.empty()) output_line("Repository: %s", e.repository.c_str());
    if (kind == ZUK_KIND_INSTALLED)
        output_line("Newer version: %s", e.newer.empty() ? "none" : e.newer.c_str());
    if (kind == ZUK_KIND_INSTALLED && e.held) output_line("Held: yes");
}

const char *kind_word(int kind) {
    switch (kind) {
    case ZUK_KIND_INSTALLED:
        return "installed";
    case ZUK_KIND_CATALOGUE:
        return "catalogue";
    default:
        return "file";
    }
}

// Unknown values are written as null, so the keys stay the same for all three kinds. The signature
// has a value only for a package file.
int write_info_json(const zuk_info &zui, int kind, const info_extras &e) {
    json_writer j;
    j.begin_object().member("command", "info").member("kind", kind_word(kind));
    j.key("package").begin_object();
    package_members(j, zui, kind, e.held);
    j.key("download_size");
    if (e.download >= 0)
        j.value(e.download);
    else
        j.null();
    j.key("repository");
    if (e.repository.empty())
        j.null();
    else
        j.value(e.repository);
    j.key("newer_version");
    if (e.newer.empty())
        j.null();
    else
        j.value(e.newer);
    j.member("signature", kind == ZUK_KIND_FILE ? signature_word(zui.sig_status) : nullptr);
    j.end_object().end_object();
    return j.print() ? kOk : kFailed;
}

// One file of a listing: its path, what it is, a link's target.
struct file_entry {
    std::string path;
    const char *type;
    std::string target;
};

// The text form marks links and configuration files and leaves plain files bare, so those lines
// can be used as paths directly. The signature appears only in the JSON form; a null one means
// there is no package file to judge.
int write_files(session &s, const std::string &package, const std::vector<file_entry> &files,
                const char *signature) {
    if (!json_wanted(s)) {
        for (const file_entry &f : files) {
            // The type is a C string, so it is turned into a std::string to compare the text and
            // not the pointers.
            if (std::string(f.type) == "link")
                output_line("%s -> %s (link)", f.path.c_str(), f.target.c_str());
            else if (std::string(f.type) == "configuration")
                output_line("%s (configuration)", f.path.c_str());
            else
                output_line("%s", f.path.c_str());
        }
        return kOk;
    }
    json_writer j;
    j.begin_object().member("command", "files").member("package", package.c_str());
    j.member("signature", signature);
    j.key("files").begin_array();
    for (const file_entry &f : files) {
        j.begin_object().member("path", f.path.c_str()).member("type", f.type);
        j.key("target");
        if (f.target.empty())
            j.null();
        else
            j.value(f.target);
        j.end_object();
    }
    j.end_array().end_object();
    return j.print() ? kOk : kFailed;
}

// The files of a package file, read as info reads it; an unverified signature is said but
// does not hide the list.
int files_of_package_file(session &s, const std::string &path, const std::string &shown_as) {
    zu::unique_zui zui(zum_zuf_info(s.handle(), path.c_str(), 1));
    // A record without a name is refused too, because the name is passed on as the package of the
    // listing.
    if (!zui || !zui->name) {
        complain("%s is not a valid package file", shown_as.c_str());
        return kFailed;
    }
    if (zui->sig_status != ZUS_VERIFIED)
        complain("%s: %s", shown_as.c_str(), signature_word(zui->sig_status));
    std::vector<file_entry> files;
    zu::unique_arr index(zum_zuf_index(s.handle(), path.c_str()));
    for (char **p = index.get(); p && *p; ++p) files.push_back({*p, "file", ""});
    return write_files(s, zui->name, files, signature_word(zui->sig_status));
}

// Fetches the package file, because the list of files is read from the package itself and not from
// its catalogue record. Messages then use the name the user gave instead of the path of the
// fetched file.
int files_of_catalogue_package(session &s, const std::string &name) {
    int rc = s.start(true);
    if (rc == kOk) rc = s.connect();
    if (rc != kOk) return rc;
    zu::unique_zui zui(zum_findone_zuc(s.handle(), name.c_str(), nullptr, nullptr, s.conn()));
    if (!zui) {
        complain("%s is not in the catalogue", name.c_str());
        return kFailed;
    }
    std::optional<catalogue_file> file = fetch_catalogue_file(s, *zui);
    if (!file) return kFailed;
    // The fetched file object stays in scope until this call has returned, so its path is in use
    // only while the object exists.
    return files_of_package_file(s, file->path(), name);
}

} // namespace

// JSON has no engine mode and falls to the text default; cmd_info turns off to its own JSON writer
// before it asks for a mode.
int info_mode(const global_options &opts) {
    switch (opts.format) {
    case report_format::csv:
        return ZUM_REPORT_CSV;
    case report_format::ldif:
        return ZUM_REPORT_LDIF;
    default:
        return ZUM_REPORT_TEXT;
    }
}

int list_mode(const global_options &opts) {
    return info_mode(opts);
}

// Throws for JSON as well as for CSV and LDIF. Commands that can write JSON test for it first and
// call this only for the other formats.
void text_only(const global_options &opts, const char *command) {
    if (opts.format != report_format::text)
        throw usage_error{std::string(command) + " writes text only"};
}

int cmd_list(session &s, const command_line &cl) {
    cl.only_options({"--installed", "--available", "--updates"});
    if (cl.options.size() > 1) throw usage_error{"list: choose one of the three lists"};
    if (cl.operands.size() > 1) throw usage_error{"list: at most one PATTERN"};
    const std::string which = cl.options.empty() ? "--installed" : cl.options[0].first;
    std::optional<query_pattern> pattern;
    if (!cl.operands.empty()) pattern.emplace(cl.operands[0], query_pattern::plain::whole);

    // Updates are found by comparing with the catalogue, so --updates needs the connection just as
    // --available does.
    const bool catalogue = which != "--installed";
    int rc = s.start(catalogue);
    if (rc == kOk && catalogue) rc = s.connect();
    if (rc != kOk) return rc;
    if (which == "--installed") {
        unique_zui_list list = installed_matching(s, pattern);
        return write_package_list(s, list.get(), ZUK_KIND_INSTALLED, "list");
    }
    if (which == "--updates") return list_updates(s, pattern);
    zuk_info **found = nullptr;
    zum_findpkg_new(s.handle(), s.conn(), nullptr, nullptr, nullptr, 1, &found);
    keep_matching(found, pattern);
    // The owner takes the array only after filtering and frees it on return. found still points to
    // the same array, so it can be sorted and written through that pointer.
    unique_zui_list owner(found);
    sort_by_name_and_version(found);
    return write_package_list(s, found, ZUK_KIND_CATALOGUE, "list");
}

int cmd_search(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"search: give one PATTERN"};
    const std::string &given = cl.operands[0];
    // A plain word is looked for anywhere in the name or description.
    const query_pattern pattern(given, query_pattern::plain::part);
    int rc = s.start(true);
    if (rc == kOk) rc = s.connect();
    if (rc != kOk) return rc;
    zuk_info **found = nullptr;
    zum_findpkg(s.conn(), nullptr, nullptr, nullptr, 5, nullptr, &found);
    unique_zui_list owner(found);
    // Only what this machine could install.
    std::vector<zuk_info *> here;
    // here only borrows the records; owner keeps them and frees them at the end. Passing this
    // vector to to_list would free them twice.
    for (zuk_info **p = found; p && *p; ++p)
        if (pattern.matches(**p) && zum_arch_fits(s.handle(), *p)) here.push_back(*p);
    // No match makes search fail, whereas list hands an empty result to the writer.
    if (here.empty()) {
        complain("no package matches %s", given.c_str());
        return kFailed;
    }
    // Sorting and writing both get a bare pointer with no length, so the vector needs its own
    // closing null.
    here.push_back(nullptr);
    sort_by_name_and_version(here.data());
    return write_package_list(s, here.data(), ZUK_KIND_CATALOGUE, "search");
}

// A name is looked up in the inventory first and in the catalogue only if it is not installed. An
// installed package therefore shows its own record even when the catalogue has a newer one.
int cmd_info(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"info: give one NAME or FILE.zuk"};
    const std::string &what = cl.operands[0];
    const bool file = names_package_file(what);
    int rc = s.start(!file);
    if (rc != kOk) return rc;
    zu::unique_zui zui;
    int kind = ZUK_KIND_FILE;
    if (file) {
        std::optional<target> t = resolve_target(s, what);
        if (!t) return kFailed;
        zui.reset(zum_zuf_info(s.handle(), t->arg.c_str(), 1));
    } else {
        kind = ZUK_KIND_INSTALLED;
        zui.reset(zum_zul_info(s.handle(), what.c_str()));
        // The catalogue tells what an installed package would download and whether a newer
        // version is on offer; without one, info still shows what the inventory knows.
        const bool connected = s.connect() == kOk;
        if (!zui) {
            kind = ZUK_KIND_CATALOGUE;
            // A missing connection matters only here, where the catalogue is the last place left
            // to look.
            if (!connected) return kFailed;
            zui.reset(zum_findone_zuc(s.handle(), what.c_str(), nullptr, nullptr, s.conn()));
        }
    }
    if (!zui) {
        complain(file ? "%s is not a valid package file"
                      : "%s is neither installed nor in the catalogue",
                 what.c_str());
        return kFailed;
    }
    const info_extras extras = extras_of(s, *zui, kind);
    if (json_wanted(s)) return write_info_json(*zui, kind, extras);
    // Empties the buffer before the engine writes to the same stream, so that earlier output stays
    // in front.
    std::fflush(stdout);
    zum_zuk_info_write(zui.get(), stdout, kind, info_mode(s.opts()));
    // CSV and LDIF end with the engine's record; the extra lines below are free text and would
    // break those formats.
    if (s.opts().format != report_format::text) return kOk;
    if (kind == ZUK_KIND_FILE) std::printf("Signature: %s\n", signature_word(zui->sig_status));
    print_extras(*zui, kind, extras);
    return kOk;
}

int cmd_files(session &s, const command_line &cl) {
    cl.only_options({"--catalogue"});
    if (s.opts().format != report_format::json) text_only(s.opts(), "files");
    if (cl.operands.size() != 1) throw usage_error{"files: give one NAME"};
    const std::string &name = cl.operands[0];
    // This is tested before the spelling of the operand, so with --catalogue even a name ending in
    // .zuk is looked up as a package.
    if (cl.has("--catalogue")) return files_of_catalogue_package(s, name);
    if (names_package_file(name)) {
        int rc = s.start(false);
        if (rc != kOk) return rc;
        std::optional<target> t = resolve_target(s, name);
        if (!t) return kFailed;
        return files_of_package_file(s, t->arg, name);
    }
    int rc = s.start(false);
    if (rc != kOk) return rc;
    if (!is_installed(s, name)) {
        complain("%s is not installed", name.c_str());
        return kFailed;
    }
    // The list is put together from three sources in a fixed order: plain files, configuration
    // files, then links with their targets.
    std::vector<file_entry> files;
    zu::unique_arr index(zum_zul_index(s.handle(), name.c_str()));
    for (char **p = index.get(); p && *p; ++p) files.push_back({*p, "file", ""});
    zu::unique_arr confs(zum_zul_conf_files(s.handle(), name.c_str()));
    for (char **p = confs.get(); p && *p; ++p) files.push_back({*p, "configuration", ""});
    zu::unique_arr links(zum_zul_links(s.handle(), name.c_str()));
    for (char **p = links.get(); p && p[0] && p[1]; p += 2) files.push_back({p[0], "link", p[1]});
    return write_files(s, name, files, nullptr);
}

int cmd_owner(session &s, const command_line &cl) {
    cl.only_options({"--catalogue"});
    if (s.opts().format != report_format::json) text_only(s.opts(), "owner");
    if (cl.operands.size() != 1) throw usage_error{"owner: give one PATH"};
    if (cl.has("--catalogue")) {
        // Neither backend's catalogue carries file lists, and fetching every package file to
        // look inside would be a download of the whole distribution.
        complain("owner --catalogue is not supported: the catalogue backend gives no file lists");
        return kFailed;
    }
    std::string path = cl.operands[0];
    if (path.empty() || path[0] != '/') {
        // Relative to where the person stands.
        zu::unique_str cwd(::getcwd(nullptr, 0));
        // From /home/u, "bin/x" becomes "/home/u/bin/x". getcwd with a null buffer allocates the
        // result itself, which is why it is held by an owner. If it fails, the path is used as
        // given.
        if (cwd) path = std::string(cwd.get()) + "/" + path;
    }
    int rc = s.start(false);
    if (rc != kOk) return rc;
    std::optional<json_writer> j;
    if (json_wanted(s)) {
        j.emplace();
        j->begin_object().member("command", "owner").member("path", path.c_str());
    }
    // The engine is asked about plain files first; the walk through the configuration files and
    // links of the installed packages runs only when that finds nothing.
    zu::unique_str owner(zum_file_owner(s.handle(), path.c_str()));
    bool found = true;
    if (owner) {
        if (j)
            j->member("package", owner.get()).member("type", "file").key("target").null();
        else
            output_line("%s: %s", owner.get(), path.c_str());
    } else {
        found = owner_of_conf_or_link(s, path, j ? &*j : nullptr);
    }
    // The JSON object begun above is dropped unprinted here, so a failed lookup gives only the
    // message and the exit code.
    if (!found) {
        complain("no installed package owns %s", path.c_str());
        return kFailed;
    }
    if (j) {
        j->end_object();
        return j->print() ? kOk : kFailed;
    }
    return kOk;
}

} // namespace pz
