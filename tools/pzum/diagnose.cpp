// Why a request cannot be planned, told in one line: the planners only log their reasons,
// at levels a person does not see by default.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/zuf.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Never null, because callers join the result to a std::string, which a null pointer would break.
const char *arch_name(int arch) {
    const char *n = zum_arch_getname(arch);
    return n ? n : "unknown";
}

bool runs_here(const session &s, const zuk_info *zui) {
    return zui->arch == ZUM_ARCH_ANY || zui->arch == s.handle()->arch;
}

// The target as the user asked for it: "foo" with version 1.2 and an empty variant gives "foo,
// version 1.2, variant default". Parts that were not requested are left out.
std::string described(const std::string &name, const selection &sel) {
    std::string d = name;
    if (sel.version) d += ", version " + *sel.version;
    if (sel.variant) d += ", variant " + (sel.variant->empty() ? "default" : *sel.variant);
    return d;
}

// Frees the records up to the closing null pointer, then the array. A null list is fine. Text
// taken from the records must be copied before this runs.
void free_deps(zud **deps) {
    for (zud **d = deps; d && *d; ++d) zud_free(*d);
    std::free(deps);
}

// Walks the candidate's dependencies to name the one that cannot be had.
// The dependency text (with its constraint) by which the package who, cand or one of deps,
// needs name; "" when none has a constraint.
std::string constraint_of(const zuk_info *cand, zud **deps, const char *who, const char *name) {
    // The package in need is either the candidate itself or one already pulled in by it, so the
    // candidate is tried first and the packages in deps after it. If neither has the name, rec
    // stays null and the loop below does not run.
    const zuk_info *rec = nullptr;
    if (cand->name && std::strcmp(cand->name, who) == 0) rec = cand;
    for (zud **p = deps; !rec && p && *p; ++p)
        if ((*p)->package && (*p)->package->name && std::strcmp((*p)->package->name, who) == 0)
            rec = (*p)->package;
    // A dependency that names the package without a constraint is passed over and the search goes
    // on, so a later entry with a constraint is still found.
    for (char **d = rec ? rec->depends : nullptr; d && *d; ++d)
        if (zuk_dep_names(*d, name) && **d && *zuk_dep_constraint(*d)) return *d;
    return "";
}

// Why a dependency with a version constraint is not met.
std::string unmet_constraint(session &s, const std::string &needed) {
    const std::string name(zu::dep_name(needed.c_str()));
    // An installed version explains the conflict better than the catalogue does, so it is looked
    // up first: with bar 1.0 installed the text becomes ", but bar 1.0 is installed".
    zu::unique_zui installed(zum_zul_info(s.handle(), name.c_str()));
    if (installed)
        return ", but " + name + " " + (installed->version ? installed->version : "") +
               " is installed";
    return ", which no version in the catalogue meets";
}

// Gives one sentence, for the first obstacle found. The verb, "installed" or "updated", goes into
// the text as it is. The candidate must have a name, since it is copied into a string without a
// test.
std::string dependency_reason(session &s, const zuk_info *cand, const char *verb) {
    const std::string name = cand->name;
    // Tested before the dependencies: when the package itself is for another machine, what it
    // needs no longer matters.
    if (!runs_here(s, cand))
        return name + " is for " + arch_name(cand->arch) + ", this machine is " +
               arch_name(s.handle()->arch);
    zud **deps = nullptr;
    int total = 0;
    // Run for the dependency list it leaves in deps, which this function then has to free.
    zum_chk_install(s.handle(), cand, s.conn(), nullptr, &total, &deps);
    std::string reason;
    // Stops at the first entry that yields a reason. An unresolved entry is told with its
    // constraint if constraint_of finds one, otherwise as absent altogether; a resolved entry is a
    // reason only when its package is for another architecture.
    for (zud **p = deps; p && *p && reason.empty(); ++p) {
        const zud *d = *p;
        const std::string needed =
            d->status == ZUD_UNRESOLVED ? constraint_of(cand, deps, d->candidate, d->name) : "";
        if (!needed.empty())
            reason = name + " cannot be " + verb + ": " + d->candidate + " needs " + needed +
                     unmet_constraint(s, needed);
        else if (d->status == ZUD_UNRESOLVED)
            reason = name + " cannot be " + verb + ": " + d->candidate + " needs " + d->name +
                     ", which is neither installed nor in the catalogue";
        else if (d->package && !runs_here(s, d->package))
            reason = name + " cannot be " + verb + ": " + d->candidate + " needs " + d->name +
                     ", which is for " + arch_name(d->package->arch);
    }
    free_deps(deps);
    // No single dependency explains the failure, so the reader is sent to the messages already
    // shown.
    if (reason.empty()) reason = name + " cannot be " + verb + " (see the messages above)";
    return reason;
}

void explain_dependencies(session &s, const zuk_info *cand, const char *verb) {
    complain("%s", dependency_reason(s, cand, verb).c_str());
}

// The catalogue's records of exactly this name, of any architecture.
int catalogue_count(session &s, const std::string &name, bool here_only) {
    zuk_info **found = nullptr;
    zum_findpkg(s.conn(), name.c_str(), nullptr, nullptr, 5, nullptr, &found);
    // Takes over the list, so it is released on return; found remains usable for the loop until
    // then.
    unique_zui_list owner(found);
    int n = 0;
    // The name is compared again, so a record the search returns under another name is not
    // counted.
    for (zuk_info **p = found; p && *p; ++p)
        if ((*p)->name && name == (*p)->name && (!here_only || runs_here(s, *p))) ++n;
    return n;
}

} // namespace

// Goes from the broadest cause to the narrowest, and the order decides the message. A package
// found only for another architecture passes the first count and fails the second, so it is told
// as an architecture problem and not as an unknown name. Dependencies are examined only once a
// candidate exists.
void explain_install_failure(session &s, const target &t, const selection &sel) {
    if (t.is_file) {
        zu::unique_zui zui(zum_zuf_info(s.handle(), t.arg.c_str(), 1));
        if (!zui) {
            complain("%s is not a valid package file", t.arg.c_str());
            return;
        }
        explain_dependencies(s, zui.get(), "installed");
        return;
    }
    if (catalogue_count(s, t.name, false) == 0) {
        complain("%s is not in the catalogue", t.name.c_str());
        return;
    }
    if (catalogue_count(s, t.name, true) == 0) {
        complain("%s is not available for this machine's architecture (%s)", t.name.c_str(),
                 arch_name(s.handle()->arch));
        return;
    }
    // Null leaves the variant or version open, which differs from an empty string given by the
    // user.
    const char *variant = sel.variant ? sel.variant->c_str() : nullptr;
    const char *version = sel.version ? sel.version->c_str() : nullptr;
    zu::unique_zui cand(zum_findone_zuc(s.handle(), t.name.c_str(), variant, version, s.conn()));
    if (!cand) {
        complain("%s is not in the catalogue", described(t.name, sel).c_str());
        return;
    }
    explain_dependencies(s, cand.get(), "installed");
}

namespace {

// The variant an update keeps to: the requested one, else the installed package's.
std::string update_variant(const zuk_info *installed, const selection &sel) {
    // Without a request the update stays on the installed variant, and a package that records none
    // is taken as "default".
    if (sel.variant) return *sel.variant;
    return installed->variant && *installed->variant ? installed->variant : "default";
}

// The caller owns the record returned and has to expect null when nothing matches.
zuk_info *update_candidate(session &s, const zuk_info *installed, const selection &sel) {
    const std::string variant = update_variant(installed, sel);
    return zum_findone_zuc(s.handle(), installed->name, variant.c_str(),
                           sel.version ? sel.version->c_str() : nullptr, s.conn());
}

} // namespace

bool update_on_offer(session &s, const target &t, const selection &sel) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed) return false;
    zu::unique_zui cand(t.is_file ? zum_zuf_info(s.handle(), t.arg.c_str(), 0)
                                  : update_candidate(s, installed.get(), sel));
    if (!cand) return false;
    // A version asked for by name is on offer as soon as the catalogue has it, with no comparison
    // to the installed one, so an older version qualifies too.
    if (sel.version && !t.is_file) return true;
    const std::string old_name = zuk_puname(installed.get());
    // The left side is a std::string, so this compares the text and not two pointers. Equal names
    // mean the candidate is what is already installed.
    if (old_name == zuk_puname(cand.get())) return false;
    // The same choice the update planner makes between the two.
    zuk_info *pair[] = {installed.get(), cand.get(), nullptr};
    const std::string variant = update_variant(installed.get(), sel);
    // The result is a position in pair: 1 is the candidate, so any other value means the installed
    // package is kept.
    return zum_findone(t.name.c_str(), variant.c_str(), pair) == 1;
}

// Returns the reason instead of printing it, unlike explain_update_failure. held_version is
// written only once a candidate has been found; on the earlier returns it keeps what the caller
// put there.
std::string update_failure_reason(session &s, const target &t, const selection &sel,
                                  std::string &held_version) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed) return t.name + " is not installed";
    zu::unique_zui cand(t.is_file ? zum_zuf_info(s.handle(), t.arg.c_str(), 1)
                                  : update_candidate(s, installed.get(), sel));
    if (!cand) return described(t.name, sel) + " is not in the catalogue";
    held_version = cand->version ? cand->version : "";
    return dependency_reason(s, cand.get(), "updated");
}

std::optional<std::string> update_for_other_arch(session &s, const std::string &name) {
    zu::unique_zui installed(zum_zul_info(s.handle(), name.c_str()));
    if (!installed) return std::nullopt;
    zuk_info **found = nullptr;
    zum_findpkg(s.conn(), name.c_str(), nullptr, nullptr, 5, nullptr, &found);
    unique_zui_list owner(found);
    // An empty selection asks for no variant, so the installed one is kept.
    const std::string variant = update_variant(installed.get(), {});
    const std::string old_name = zuk_puname(installed.get());
    std::optional<std::string> newest;
    for (zuk_info **p = found; p && *p; ++p) {
        // Only records that cannot run here are of interest, and one without a version would give
        // nothing to report.
        if (!(*p)->name || name != (*p)->name || runs_here(s, *p) || !(*p)->version) continue;
        if (old_name == zuk_puname(*p)) continue;
        zuk_info *pair[] = {installed.get(), *p, nullptr};
        if (zum_findone(name.c_str(), variant.c_str(), pair) == 1) newest = (*p)->version;
    }
    return newest;
}

void explain_update_failure(session &s, const target &t, const selection &sel) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed) {
        complain("%s is not installed", t.name.c_str());
        return;
    }
    if (t.is_file) {
        zu::unique_zui zui(zum_zuf_info(s.handle(), t.arg.c_str(), 1));
        if (zui) explain_dependencies(s, zui.get(), "updated");
        return;
    }
    // Same candidate as update_on_offer looks at, so the explanation concerns the package the
    // update would have taken.
    zu::unique_zui cand(update_candidate(s, installed.get(), sel));
    if (!cand) {
        complain("%s is not in the catalogue", described(t.name, sel).c_str());
        return;
    }
    explain_dependencies(s, cand.get(), "updated");
}

} // namespace pz
