// The read-only queries: list, search, info, files, owner. They take no lock and need no
// privileges beyond reading the inventory and the catalogue.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/reports.h"
#include "engine/zuf.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

int write_list(session &s, zuk_info **list, int kind) {
    zuk_info *none[] = {nullptr};
    zuk_info **rows = list ? list : none;
    int count = 0;
    while (rows[count]) ++count;
    std::fflush(stdout);
    if (zum_zuk_list_write(stdout, rows, count, kind, list_mode(s.opts()), 0) != 0) {
        complain("cannot write the list");
        return kFailed;
    }
    return kOk;
}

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

bool has_wildcard(const std::string &p) {
    return p.find_first_of("*?[") != std::string::npos;
}

// Shows the installed package whose configuration files or links hold path; false when
// none does.
bool owner_of_conf_or_link(session &s, const std::string &path) {
    zu::unique_arr names(zum_list_arr(s.handle(), 1));
    for (char **n = names.get(); n && *n; ++n) {
        zu::unique_arr confs(zum_zul_conf_files(s.handle(), *n));
        for (char **p = confs.get(); p && *p; ++p)
            if (path == *p) {
                output_line("%s: %s (configuration)", *n, path.c_str());
                return true;
            }
        zu::unique_arr links(zum_zul_links(s.handle(), *n));
        for (char **p = links.get(); p && p[0] && p[1]; p += 2)
            if (path == p[0]) {
                output_line("%s: %s -> %s (link)", *n, path.c_str(), p[1]);
                return true;
            }
    }
    return false;
}

int list_updates(session &s, const char *pattern) {
    zuk_info **installed = nullptr;
    zum_list_zui(s.handle(), pattern, 1, &installed);
    unique_zui_list owner(installed);
    std::vector<zuk_info *> found;
    for (zuk_info **p = installed; p && *p; ++p) {
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_update(s.handle(), s.conn(), (*p)->name, nullptr, nullptr, nullptr, &raw));
        if (item && item->package) found.push_back(zuk_info_copy(item->package));
    }
    found.push_back(nullptr);
    auto *arr = static_cast<zuk_info **>(std::malloc(found.size() * sizeof(zuk_info *)));
    if (!arr) {
        for (zuk_info *z : found) zuk_info_free(z);
        throw std::bad_alloc();
    }
    std::copy(found.begin(), found.end(), arr);
    unique_zui_list updates(arr);
    return write_list(s, updates.get(), ZUK_KIND_CATALOGUE);
}

} // namespace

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

void text_only(const global_options &opts, const char *command) {
    if (opts.format != report_format::text)
        throw usage_error{std::string(command) + " writes text only"};
}

int cmd_list(session &s, const command_line &cl) {
    cl.only_options({"--installed", "--available", "--updates"});
    if (cl.options.size() > 1) throw usage_error{"list: choose one of the three lists"};
    if (cl.operands.size() > 1) throw usage_error{"list: at most one PATTERN"};
    const std::string which = cl.options.empty() ? "--installed" : cl.options[0].first;
    const char *pattern = cl.operands.empty() ? nullptr : cl.operands[0].c_str();

    const bool catalogue = which != "--installed";
    int rc = s.start(catalogue);
    if (rc == kOk && catalogue) rc = s.connect();
    if (rc != kOk) return rc;
    if (which == "--installed") {
        zuk_info **list = nullptr;
        zum_list_zui(s.handle(), pattern, 1, &list);
        unique_zui_list owner(list);
        return write_list(s, list, ZUK_KIND_INSTALLED);
    }
    if (which == "--updates") return list_updates(s, pattern);
    zu::unique_ekva filter(zum_description_criteria(pattern));
    zuk_info **list = nullptr;
    zum_findpkg_new(s.handle(), s.conn(), pattern, nullptr, filter.get(), 1, &list);
    unique_zui_list owner(list);
    return write_list(s, list, ZUK_KIND_CATALOGUE);
}

int cmd_search(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"search: give one PATTERN"};
    const std::string &given = cl.operands[0];
    // A plain word is looked for anywhere in the name or description.
    const std::string pattern = has_wildcard(given) ? given : "*" + given + "*";
    int rc = s.start(true);
    if (rc == kOk) rc = s.connect();
    if (rc != kOk) return rc;
    zu::unique_ekva filter(zum_description_criteria(pattern.c_str()));
    zuk_info **found = nullptr;
    zum_findpkg(s.conn(), pattern.c_str(), nullptr, nullptr, 5, filter.get(), &found);
    unique_zui_list owner(found);
    // Only what this machine could install.
    std::vector<zuk_info *> here;
    for (zuk_info **p = found; p && *p; ++p)
        if (zum_arch_fits(s.handle(), *p)) here.push_back(*p);
    if (here.empty()) {
        complain("no package matches %s", given.c_str());
        return kFailed;
    }
    here.push_back(nullptr);
    return write_list(s, here.data(), ZUK_KIND_CATALOGUE);
}

int cmd_info(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"info: give one NAME or FILE.zuk"};
    const std::string &what = cl.operands[0];
    const bool file = what.find('/') != std::string::npos ||
                      (what.size() > 4 && what.compare(what.size() - 4, 4, ".zuk") == 0);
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
        if (!zui) {
            kind = ZUK_KIND_CATALOGUE;
            if ((rc = s.connect()) != kOk) return rc;
            zui.reset(zum_findone_zuc(s.handle(), what.c_str(), nullptr, nullptr, s.conn()));
        }
    }
    if (!zui) {
        complain(file ? "%s is not a valid package file"
                      : "%s is neither installed nor in the catalogue",
                 what.c_str());
        return kFailed;
    }
    std::fflush(stdout);
    zum_zuk_info_write(zui.get(), stdout, kind, info_mode(s.opts()));
    if (kind == ZUK_KIND_FILE && s.opts().format == report_format::text)
        std::printf("Signature: %s\n", signature_word(zui->sig_status));
    return kOk;
}

int cmd_files(session &s, const command_line &cl) {
    cl.only_options({});
    text_only(s.opts(), "files");
    if (cl.operands.size() != 1) throw usage_error{"files: give one NAME"};
    const std::string &name = cl.operands[0];
    int rc = s.start(false);
    if (rc != kOk) return rc;
    if (!is_installed(s, name)) {
        complain("%s is not installed", name.c_str());
        return kFailed;
    }
    zu::unique_arr files(zum_zul_index(s.handle(), name.c_str()));
    for (char **p = files.get(); p && *p; ++p) output_line("%s", *p);
    zu::unique_arr confs(zum_zul_conf_files(s.handle(), name.c_str()));
    for (char **p = confs.get(); p && *p; ++p) output_line("%s (configuration)", *p);
    zu::unique_arr links(zum_zul_links(s.handle(), name.c_str()));
    for (char **p = links.get(); p && p[0] && p[1]; p += 2)
        output_line("%s -> %s (link)", p[0], p[1]);
    return kOk;
}

int cmd_owner(session &s, const command_line &cl) {
    cl.only_options({});
    text_only(s.opts(), "owner");
    if (cl.operands.size() != 1) throw usage_error{"owner: give one PATH"};
    std::string path = cl.operands[0];
    if (path.empty() || path[0] != '/') {
        // Relative to where the person stands.
        zu::unique_str cwd(::getcwd(nullptr, 0));
        if (cwd) path = std::string(cwd.get()) + "/" + path;
    }
    int rc = s.start(false);
    if (rc != kOk) return rc;
    zu::unique_str owner(zum_file_owner(s.handle(), path.c_str()));
    if (owner) {
        output_line("%s: %s", owner.get(), path.c_str());
        return kOk;
    }
    if (owner_of_conf_or_link(s, path)) return kOk;
    complain("no installed package owns %s", path.c_str());
    return kFailed;
}

} // namespace pz
