// depends and rdepends: what a package needs, and what needs it. A package is looked for
// among the installed ones first, then in the catalogue, as the planners do.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "foundation/handles.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/list_output.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

using unique_zud = zu::c_ptr<zud, zud_free>;

// The installed record of name, else the catalogue's choice for it.
zu::unique_zui find_package(session &s, const std::string &name) {
    // The installed record wins even when the catalogue has another version. The result is empty
    // when neither knows the name, so callers test it before use.
    zu::unique_zui zui(zum_zul_info(s.handle(), name.c_str()));
    if (!zui && s.conn())
        zui.reset(zum_findone_zuc(s.handle(), name.c_str(), nullptr, nullptr, s.conn()));
    return zui;
}

// Anything but the three listed states reads as missing, so a new engine status shows up that way
// until it gets a case here.
const char *status_word(char status) {
    switch (status) {
    case ZUD_INSTALLED:
        return "installed";
    case ZUD_CATALOGUE:
    case ZUD_LOCAL:
        return "available";
    default:
        return "missing";
    }
}

// Writes the dependencies of one package, depth first when a tree is wanted. A null j selects text
// lines; otherwise each dependency becomes an object in an array the caller has already opened and
// closes afterwards. Use a new object for each request, because expanded_ is never cleared.
class dependency_walk {
  public:
    dependency_walk(session &s, bool tree, json_writer *j) : s_(s), tree_(tree), j_(j) {}

    // Example with tree set: A needs B and C, and B needs C. B is printed at depth 0, C below it
    // at depth 1, and then C again at depth 0 marked "(shown above)" and not expanded a second
    // time.
    void walk(const zuk_info &pkg, int depth) {
        for (char **d = pkg.depends; d && *d; ++d) {
            // Zero-filled, so the engine starts from a record with null pointers. It lives until
            // the end of this round, which matters because found points to the package it refers
            // to while the recursion runs.
            unique_zud dep(static_cast<zud *>(std::calloc(1, sizeof(zud))));
            if (!dep) throw std::bad_alloc();
            zum_get_dependency(s_.handle(), pkg.name, *d, s_.conn(), nullptr, dep.get());
            const zuk_info *found = dep->package;
            const char *version = found ? found->version : nullptr;
            // Recorded before going deeper, which is what ends a cycle: if A needs B and B needs
            // A, the walk from A shows B, A and B again, then stops. The key is the whole
            // dependency text, so two different spellings for one package are expanded separately.
            const bool again = !expanded_.insert(*d).second;
            const bool deeper = tree_ && found && !again;
            if (j_) {
                j_->begin_object().member("name", *d).member("status", status_word(dep->status));
                j_->member("version", version);
                if (tree_) {
                    j_->key("depends").begin_array();
                    // A dependency met before gets an empty array here; its own dependencies stand
                    // at its first occurrence.
                    if (deeper) walk(*found, depth + 1);
                    j_->end_array();
                }
                j_->end_object();
                continue;
            }
            const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
            // A dependency without a known package shows "-" as its version, which keeps the
            // columns in place.
            output_line("%s%s %s %s%s", indent.c_str(), *d, version ? version : "-",
                        status_word(dep->status), tree_ && again && found ? " (shown above)" : "");
            if (deeper) walk(*found, depth + 1);
        }
    }

  private:
    session &s_;
    bool tree_;
    json_writer *j_;
    std::set<std::string> expanded_;
};

// Catalogue packages, not installed, that depend on name.
std::vector<std::string> catalogue_dependants(session &s, const std::string &name) {
    // A set, so that a package listed in several versions, or naming the dependency twice, appears
    // once, and the result comes out sorted.
    std::set<std::string> names;
    zuk_info **all = nullptr;
    zum_findpkg(s.conn(), nullptr, nullptr, nullptr, 5, nullptr, &all);
    unique_zui_list owner(all);
    // Installed packages are left out because cmd_rdepends lists them separately from the
    // inventory. The names are copied, as the records go away with owner on return.
    for (zuk_info **p = all; p && *p; ++p)
        for (char **d = (*p)->depends; d && *d; ++d)
            if (zuk_dep_names(*d, name.c_str()) && (*p)->name && name != (*p)->name &&
                !is_installed(s, (*p)->name))
                names.insert((*p)->name);
    return {names.begin(), names.end()};
}

} // namespace

int cmd_depends(session &s, const command_line &cl) {
    cl.only_options({"--tree"});
    if (cl.operands.size() != 1) throw usage_error{"depends: give one NAME"};
    const std::string &name = cl.operands[0];
    int rc = s.start(true);
    if (rc == kOk) rc = s.connect();
    if (rc != kOk) return rc;
    zu::unique_zui pkg = find_package(s, name);
    if (!pkg) {
        complain("%s is neither installed nor in the catalogue", name.c_str());
        return kFailed;
    }
    const bool tree = cl.has("--tree");
    if (!json_wanted(s)) {
        // The package itself is not printed; its direct dependencies start at depth 0, without
        // indentation.
        dependency_walk(s, tree, nullptr).walk(*pkg, 0);
        return kOk;
    }
    json_writer j;
    j.begin_object().member("command", "depends").member("package", pkg->name);
    j.member("version", pkg->version).key("depends").begin_array();
    dependency_walk(s, tree, &j).walk(*pkg, 0);
    j.end_array().end_object();
    return j.print() ? kOk : kFailed;
}

int cmd_rdepends(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() != 1) throw usage_error{"rdepends: give one NAME"};
    const std::string &name = cl.operands[0];
    int rc = s.start(true);
    if (rc == kOk) rc = s.connect();
    if (rc != kOk) return rc;
    // Only existence matters here, so the record is dropped at once. Without this test a misspelt
    // name would be reported as a package nothing depends on.
    if (!find_package(s, name)) {
        complain("%s is neither installed nor in the catalogue", name.c_str());
        return kFailed;
    }
    std::vector<std::string> installed;
    zu::unique_arr users(zum_dependson(s.handle(), name.c_str()));
    for (char **p = users.get(); p && *p; ++p) installed.emplace_back(*p);
    const std::vector<std::string> catalogue = catalogue_dependants(s, name);
    if (!json_wanted(s)) {
        for (const std::string &n : installed) output_line("%s (installed)", n.c_str());
        for (const std::string &n : catalogue) output_line("%s (catalogue)", n.c_str());
        // Said in the text form only; JSON shows the same outcome as two empty arrays.
        if (installed.empty() && catalogue.empty())
            status("no package depends on %s", name.c_str());
        return kOk;
    }
    json_writer j;
    j.begin_object().member("command", "rdepends").member("package", name.c_str());
    j.key("installed").begin_array();
    for (const std::string &n : installed) j.value(n);
    j.end_array().key("catalogue").begin_array();
    for (const std::string &n : catalogue) j.value(n);
    j.end_array().end_object();
    return j.print() ? kOk : kFailed;
}

} // namespace pz
