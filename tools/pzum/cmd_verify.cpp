// verify: installed packages' files checked against the hashes recorded when they were
// installed, one plain line per file that is not as installed and one line of counts.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/chkhash.h"
#include "engine/inventory.h"
#include "foundation/handles.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/list_output.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// One file that is not as installed, kept for the JSON document.
struct finding {
    std::string kind;
    std::string path;
};

struct package_findings {
    // Borrowed from the caller's string, which has to outlive the callbacks; verify_one holds both
    // for the length of one call.
    const char *name;
    int changed = 0;
    int missing = 0;
    int edited = 0;
    std::vector<finding> *kept = nullptr; // JSON: gathered instead of printed
};

// A kind without a case of its own reads as a missing stored copy here and in finding_words, and
// on_finding counts it as missing. A new kind therefore needs a case in all three switches.
const char *finding_key(int kind) {
    switch (kind) {
    case ZUM_VERIFY_CHANGED:
        return "changed";
    case ZUM_VERIFY_MISSING:
        return "missing";
    case ZUM_VERIFY_CONF_EDITED:
        return "configuration_edited";
    case ZUM_VERIFY_CONF_MISSING:
        return "configuration_missing";
    case ZUM_VERIFY_COPY_CHANGED:
        return "stored_copy_changed";
    default:
        return "stored_copy_missing";
    }
}

const char *finding_words(int kind) {
    switch (kind) {
    case ZUM_VERIFY_CHANGED:
        return "changed file";
    case ZUM_VERIFY_MISSING:
        return "missing file";
    case ZUM_VERIFY_CONF_EDITED:
        return "edited configuration file";
    case ZUM_VERIFY_CONF_MISSING:
        return "missing configuration file";
    case ZUM_VERIFY_COPY_CHANGED:
        return "changed stored copy";
    default:
        return "missing stored copy";
    }
}

// Called back from zum_verify, with ctx being the package_findings that verify_one passed in. A
// finding is either gathered for JSON or printed at once, and counted in both cases, so the
// verdict does not depend on the output format.
void on_finding(void *ctx, int kind, const char *path) {
    auto *f = static_cast<package_findings *>(ctx);
    if (f->kept)
        f->kept->push_back({finding_key(kind), path ? path : ""});
    else
        output_line("%s: %s %s", f->name, finding_words(kind), path);
    switch (kind) {
    case ZUM_VERIFY_CONF_EDITED:
        ++f->edited;
        break;
    // Stored copies count together with the files themselves. A missing configuration file falls
    // to the default and counts as missing; only an edited one is set apart, because an edit alone
    // does not fail the command.
    case ZUM_VERIFY_CHANGED:
    case ZUM_VERIFY_COPY_CHANGED:
        ++f->changed;
        break;
    default:
        ++f->missing;
        break;
    }
}

// These count packages, not files. A package with 3 changed files and 1 missing adds one to
// changed and one to missing, so the numbers need not add up to packages.
struct totals {
    int packages = 0;
    int intact = 0;
    int changed = 0;
    int missing = 0;
    int edited = 0;
    int unreadable = 0;
};

// A package's result in the JSON document.
void json_package(json_writer *j, const std::string &name, const char *result,
                  const std::vector<finding> &found) {
    // Null in text mode, which lets the failing paths of verify_one call this without a test of
    // their own.
    if (!j) return;
    j->begin_object().member("name", name.c_str()).member("result", result);
    j->key("findings").begin_array();
    for (const finding &f : found)
        j->begin_object()
            .member("kind", f.kind.c_str())
            .member("path", f.path.c_str())
            .end_object();
    j->end_array().end_object();
}

void verify_one(session &s, const std::string &name, totals &t, json_writer *j) {
    std::vector<finding> found;
    package_findings f{name.c_str()};
    if (j) f.kept = &found;
    ++t.packages;
    // Findings reported before a failure stay in found and still reach the document, but the
    // package is then counted as unreadable alone.
    if (zum_verify(s.handle(), name.c_str(), on_finding, &f) != 0) {
        ++t.unreadable;
        complain("%s cannot be verified: its hash lists cannot be read", name.c_str());
        json_package(j, name, "unreadable", found);
        return;
    }
    if (f.changed) ++t.changed;
    if (f.missing) ++t.missing;
    if (f.edited) ++t.edited;
    // Edits are left out: 2 changed, 1 missing and 4 edited files make 3 problems. A package with
    // nothing but edits passes the return below and is reported as verified in text, though it is
    // not counted as intact.
    const int problems = f.changed + f.missing;
    if (problems > 0) {
        complain("%s: %d file%s differ from what was installed", name.c_str(), problems,
                 problems == 1 ? "" : "s");
        json_package(j, name, "differs", found);
        return;
    }
    if (!f.edited) ++t.intact;
    if (j)
        json_package(j, name, f.edited ? "edited" : "intact", found);
    else
        status("%s verified", name.c_str());
}

} // namespace

int cmd_verify(session &s, const command_line &cl) {
    cl.only_options({});
    if (!json_wanted(s)) text_only(s.opts(), "verify");
    int rc = s.start(false);
    if (rc != kOk) return rc;
    std::vector<std::string> names = cl.operands;
    bool unknown = false;
    if (names.empty()) {
        // The list ends with a null pointer. The names are copied, since the array is released at
        // the end of this block.
        zu::unique_arr all(zum_list_arr(s.handle(), 1));
        for (char **p = all.get(); p && *p; ++p) names.emplace_back(*p);
    } else {
        // The operands are all checked before the first is verified, so each unknown name gets its
        // line and no partial report follows.
        for (const std::string &name : names)
            if (!is_installed(s, name)) {
                complain("%s is not installed", name.c_str());
                unknown = true;
            }
        if (unknown) return kFailed;
    }
    totals t;
    if (json_wanted(s)) {
        json_writer j;
        j.begin_object().member("command", "verify").key("packages").begin_array();
        for (const std::string &name : names) verify_one(s, name, t, &j);
        j.end_array().key("totals").begin_object();
        j.member("packages", std::int64_t{t.packages}).member("intact", std::int64_t{t.intact});
        j.member("changed", std::int64_t{t.changed}).member("missing", std::int64_t{t.missing});
        j.member("edited", std::int64_t{t.edited});
        j.member("unreadable", std::int64_t{t.unreadable});
        j.end_object().end_object();
        // A document that cannot be written fails the command even when the packages are intact.
        if (!j.print()) return kFailed;
        return t.changed || t.missing || t.unreadable ? kFailed : kOk;
    }
    for (const std::string &name : names) verify_one(s, name, t, nullptr);
    status("verified %d package%s: %d intact, %d with changed files, %d with missing files, %d "
           "with edited configuration files",
           t.packages, t.packages == 1 ? "" : "s", t.intact, t.changed, t.missing, t.edited);
    return t.changed || t.missing || t.unreadable ? kFailed : kOk;
}

} // namespace pz
