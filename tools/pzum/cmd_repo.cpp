// repo: the repositories (or mirrors) of the configured catalogue backend, listed, added,
// removed, enabled and disabled in zum.conf.
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/paths.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/pzum.h"
#include "tools/pzum/repo_conf.h"

namespace pz {

namespace {

constexpr const char *kRepoUsage = "repo needs list, or add, remove, enable or disable and one "
                                   "repository";

// Both formats return kOk for an empty list. JSON then holds an empty "repositories" array, and
// text prints a status line instead of entries. The one failure is a JSON document that cannot be
// printed.
int list_repositories(session &s, const repo_kind &kind, const std::string &path,
                      const repo_conf &conf) {
    if (s.opts().format == report_format::json) {
        json_writer j;
        j.begin_object()
            .member("command", "repo")
            .member("backend", kind.backend)
            .member("setting", kind.key)
            .member("file", path);
        j.key("repositories").begin_array();
        for (const repo_entry &e : conf.entries())
            j.begin_object()
                .member("location", e.location)
                .member("enabled", e.enabled)
                .end_object();
        j.end_array().end_object();
        return j.print() ? kOk : kFailed;
    }
    if (conf.entries().empty())
        status("no repositories are configured (%s in %s)", kind.key.c_str(), path.c_str());
    for (const repo_entry &e : conf.entries())
        output_line("%s %s", e.enabled ? "enabled " : "disabled", e.location.c_str());
    return kOk;
}

// The entry the operand names: as written, or the same in the form the file keeps (a
// trailing slash makes no other repository).
std::string entry_named(const repo_kind &kind, const repo_conf &conf, const std::string &operand) {
    // The spelling in the file wins, so an entry that is not in the kept form can still be named
    // exactly as it is written there.
    if (conf.find(operand)) return operand;
    // Takes its argument by value because refuse_location rewrites the string it is given. The
    // refusal reason is dropped here, since only the rewritten form is wanted for the comparison.
    auto kept_form = [&](std::string location) {
        refuse_location(kind, location, false);
        return location;
    };
    // Operand and entries go through the same rewriting before they are compared, so "/srv/p/"
    // finds an entry "/srv/p". The result is the entry as the file spells it, which is what find,
    // remove and set_enabled are given afterwards.
    const std::string wanted = kept_form(operand);
    for (const repo_entry &e : conf.entries())
        if (kept_form(e.location) == wanted) return e.location;
    // An empty string means no match; change_repositories tests for it before it uses the result.
    return "";
}

// The text is a printf format with one %s for the location. JSON output ignores it and reports the
// action itself, with "changed" false on a dry run.
void print_done(session &s, const std::string &action, const std::string &location,
                const char *text) {
    if (s.opts().format == report_format::json) {
        json_writer j;
        j.begin_object()
            .member("command", "repo")
            .member("action", action)
            .member("location", location)
            .member("changed", !s.opts().dry_run)
            .end_object();
        j.print();
        return;
    }
    status(text, location.c_str());
}

// Edits conf in memory and writes the file only through save, near the end, so a return before
// that leaves zum.conf as it was. cmd_repo has already made sure that there are exactly two
// operands and that the action is one of the four.
int change_repositories(session &s, const command_line &cl, const repo_kind &kind,
                        repo_conf &conf) {
    const std::string &action = cl.operands[0];
    const std::string &operand = cl.operands[1];
    // A non-empty text is the reason the list cannot be edited. It is tested before the action is
    // looked at, so it stops a dry run too.
    if (!conf.not_editable().empty()) {
        complain("%s", conf.not_editable().c_str());
        return kFailed;
    }
    const char *what = kind.urls ? "mirror" : "repository";
    std::string location = operand;
    if (action == "add") {
        // The call may bring location into the form the file keeps, so the duplicate test and the
        // add below use that form, while the refusal quotes the operand as typed.
        const std::string why = refuse_location(kind, location, true);
        if (!why.empty()) {
            complain("cannot add %s %s: %s", what, operand.c_str(), why.c_str());
            return kFailed;
        }
        // Adding an entry that is already there fails even when it is disabled: add does not turn
        // it on, it points to enable instead.
        if (const auto e = conf.find(location)) {
            if (e->enabled)
                complain("%s is already a %s", location.c_str(), what);
            else
                complain("%s is already a %s, disabled (pzum repo enable turns it on)",
                         location.c_str(), what);
            return kFailed;
        }
        conf.add(location);
    } else {
        // From here on location is the file's own spelling of the entry, not the operand.
        location = entry_named(kind, conf, operand);
        if (location.empty()) {
            complain("%s is not a %s of %s (pzum repo list shows them)", operand.c_str(), what,
                     kind.backend.c_str());
            return kFailed;
        }
        // entry_named gives back only spellings that conf holds, so the result of find is used
        // without a test.
        const bool enabled = conf.find(location)->enabled;
        if (action == "remove") {
            conf.remove(location);
        } else if ((action == "enable") == enabled) {
            // Reached when the entry is already in the wanted state: enable on an enabled entry
            // compares true with true, disable on a disabled one false with false. That counts as
            // success and the file is not written.
            status(enabled ? "%s is already enabled" : "%s is already disabled", location.c_str());
            return kOk;
        } else {
            conf.set_enabled(location, action == "enable");
        }
    }
    // Placed after the checks and the change in memory, so a dry run meets the same refusals as a
    // real one and leaves out just the save.
    if (s.opts().dry_run) {
        print_done(s, action, location, "%s: nothing changed (dry run)");
        return kOk;
    }
    std::string why;
    if (!conf.save(why)) {
        complain("%s", why.c_str());
        return kFailed;
    }
    const char *text = action == "add"      ? "%s added; pzum refresh brings its packages in"
                       : action == "remove" ? "%s removed; pzum refresh takes its packages out"
                       : action == "enable" ? "%s enabled; pzum refresh brings its packages in"
                                            : "%s disabled; pzum refresh takes its packages out";
    print_done(s, action, location, text);
    return kOk;
}

} // namespace

// Turns the real path of a repository back into the spelling used in the configuration. If
// /srv/link leads to /data/pkgs and the list names /srv/link, then "/data/pkgs" gives "/srv/link".
// Without a matching entry the argument comes back unchanged.
std::string repository_named(session &s, const std::string &where) {
    std::string backend;
    const auto kind = repo_kind_of(s.conf(), backend);
    // Stays null for an unknown backend, for one whose repositories are URLs, and for a setting
    // without a value. There are no directories to compare then.
    const char *list = kind && !kind->urls ? ekva_getval(s.conf(), kind->key.c_str()) : nullptr;
    if (!list || where.empty()) return where;
    // The backend names a directory by its real path; the configuration may use a link.
    std::string_view rest = list;
    // Cuts one entry off the front per round. "/a::/b" gives "/a", an empty entry that is skipped,
    // and "/b"; the last entry has no colon, so the whole rest is removed and the loop ends.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string entry(rest.substr(0, colon));
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        if (entry.empty()) continue;
        // realpath allocates the result, which unique_str frees. It is null for a path that cannot
        // be resolved, and such an entry is passed over.
        zu::unique_str real(::realpath(entry.c_str(), nullptr));
        if (real && where == real.get()) return entry;
    }
    return where;
}

// Looks at the first operand alone; a list with further operands also counts as reading, and
// cmd_repo then rejects it as a usage error.
bool repo_only_reads(const command_line &cl) {
    return cl.command == "repo" && !cl.operands.empty() && cl.operands[0] == "list";
}

// Arguments are checked before the session starts, so a usage error touches nothing. After that
// come the backend's kind, the lock for real changes, and the load of the file.
int cmd_repo(session &s, const command_line &cl) {
    cl.only_options({});
    if (s.opts().format != report_format::json) text_only(s.opts(), "repo");
    if (cl.operands.empty()) throw usage_error{kRepoUsage};
    const std::string &action = cl.operands[0];
    const bool listing = action == "list";
    // list has to stand alone, while the other actions need exactly one repository after them.
    if (listing ? cl.operands.size() != 1
                : cl.operands.size() != 2 || (action != "add" && action != "remove" &&
                                              action != "enable" && action != "disable"))
        throw usage_error{kRepoUsage};
    if (int rc = s.start(false)) return rc;
    std::string backend;
    const auto kind = repo_kind_of(s.conf(), backend);
    if (!kind) {
        complain("the catalogue backend %s has no repository list pzum knows (it knows those "
                 "of zuc-dirs.so and zuc-http.so)",
                 backend.c_str());
        return kFailed;
    }
    zu::unique_str path(zum_path(ZUM_CONF_PATH));
    if (!path) throw std::bad_alloc();
    repo_conf conf;
    std::string why;
    // Read under the lock: two changes one after the other must not undo each other.
    if (!listing && !s.opts().dry_run) {
        // Listing and dry runs do not get here: they write nothing and go on without the lock.
        if (int rc = s.lock()) return rc;
    }
    if (!conf.load(path.get(), *kind, why)) {
        complain("%s", why.c_str());
        return kFailed;
    }
    if (listing) return list_repositories(s, *kind, path.get(), conf);
    return change_repositories(s, cl, *kind, conf);
}

} // namespace pz
