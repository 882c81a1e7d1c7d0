/*
 * Compares snapshots of a root path by path and names the first thing wrong. judge does the main
 * work: it checks single paths first, then whole packages, their order, the reported outcome and
 * at last the stage area, each step relying on the ones before. went_on_past takes a problem judge
 * returned and may turn it into one by design, recognising it by the exact text of its kind. The
 * functions keep no state and change no snapshot.
 */
#include "crash/verdict.h"

#include <set>
#include <vector>

namespace crash {

namespace {

// True for dir itself and for what lies below it. The slash test keeps out names that merely begin
// alike: /a/bc is not within /a/b. dir must not end in a slash.
bool within(const std::string &path, const std::string &dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

// The union, so that a path found in only one snapshot is still visited. The set is sorted, which
// makes the first problem reported the same on every run.
std::set<std::string> all_paths(std::initializer_list<const snapshot *> snaps) {
    std::set<std::string> paths;
    for (const snapshot *s : snaps)
        for (const auto &[path, n] : *s) paths.insert(path);
    return paths;
}

// Two nodes can differ and still be described in the same words; the note then tells the reader
// that the difference is in the content.
std::string states(const std::string &path, const std::optional<node> &now,
                   const std::optional<node> &before, const std::optional<node> &after) {
    std::string text = path + ": now " + describe(now) + ", before " + describe(before) +
                       ", after " + describe(after);
    if (now != before && now != after &&
        (describe(now) == describe(before) || describe(now) == describe(after)))
        text += " (other content)";
    return text;
}

// Whether path is one the package's role names itself.
bool listed(const package_role &p, const std::string &path) {
    for (const std::string &mine : p.paths)
        if (mine == path) return true;
    return false;
}

// Whether path belongs to package name: one of its files, or its inventory entry.
bool owned_by(const package_role &p, const std::string &path) {
    // The entry under installed is taken with everything below it, the one under fileindex as a
    // single path.
    const std::string inv = kInventory;
    if (within(path, inv + "/installed/" + p.name) || path == inv + "/fileindex/" + p.name)
        return true;
    return listed(p, path);
}

// untouched is for a package whose registration is the same before and after, so that it cannot
// show which side the package is on.
enum class side { before, after, untouched };

// Called only for before and after; judge skips untouched packages earlier.
const char *side_name(side s) {
    return s == side::before ? "before" : "after";
}

} // namespace

// The first three are left out with all that lies below them, the rest as single paths.
bool compared(const std::string &path) {
    return !within(path, kStageArea) && !within(path, kHistory) && !within(path, kKeptFiles) &&
           path != kActionLog && path != kLockFile && path != kSummary && path != kSummaryTemp;
}

// Returns at the first problem, so the order of the checks decides which one is named when a root
// has several.
problem judge(const reference &ref, const snapshot &now, outcome how) {
    const snapshot &before = *ref.before;
    const snapshot &after = *ref.after;
    const std::set<std::string> paths = all_paths({&before, &after, &now});

    // Every path in one of its two states; a successful command leaves the after-state.
    for (const std::string &path : paths) {
        if (!compared(path)) continue;
        const std::optional<node> n = lookup(now, path), b = lookup(before, path),
                                  a = lookup(after, path);
        // After a kill or a reported failure either state will do, path by path; success allows
        // only the after-state.
        if (how == outcome::succeeded && n != a)
            return {"success without the after-state", states(path, n, b, a)};
        if (n != b && n != a) return {"a path in neither state", states(path, n, b, a)};
    }

    // Each package wholly on the side its registration shows.
    std::vector<side> sides;
    // One side per package, in the order of the scenario's list, which the order check below
    // compares by position.
    for (const package_role &p : ref.sc->packages) {
        const std::string reg = std::string(kInventory) + "/installed/" + p.name + "/desc.txt";
        const std::optional<node> n = lookup(now, reg), b = lookup(before, reg),
                                  a = lookup(after, reg);
        // For an install, a missing desc.txt means before; for a removal, the missing file equals
        // the after-state and means after. A desc.txt in neither state has already been reported
        // by the loop above.
        const side s = b == a ? side::untouched : n == a ? side::after : side::before;
        sides.push_back(s);
        if (s == side::untouched) continue;
        const snapshot &want = s == side::after ? after : before;
        // The first loop let every path through that is in one of the two states; this one catches
        // a mix, such as a new file beside the old registration.
        for (const std::string &path : paths) {
            if (!compared(path) || !owned_by(p, path)) continue;
            const std::optional<node> w = lookup(want, path), o = lookup(now, path);
            // Directories may rightly outlive a rollback or precede a completion, but not
            // those the package itself lists.
            if (((w && w->kind == 'd') || (o && o->kind == 'd')) && !listed(p, path)) continue;
            if (o == w) continue;
            const side other = s == side::after ? side::before : side::after;
            const bool is_other = o == lookup(s == side::after ? before : after, path);
            return {"a package not wholly on the side of its registration",
                    p.name + " is registered as in its " + side_name(s) + "-state, but " + path +
                        " is in " +
                        (is_other ? std::string("its ") + side_name(other) + "-state"
                                  : std::string("neither state")) +
                        " (now " + describe(o) + ", before " + describe(lookup(before, path)) +
                        ", after " + describe(lookup(after, path)) + ")"};
        }
    }

    // Packages are done in order: once one is left as before, none after it is done.
    for (std::size_t i = 0; i + 1 < sides.size(); ++i)
        for (std::size_t j = i + 1; j < sides.size(); ++j)
            if (sides[i] == side::before && sides[j] == side::after)
                return {"packages done out of order",
                        ref.sc->packages[i].name + " is in its before-state, but " +
                            ref.sc->packages[j].name + ", handled after it, is in its after-state"};

    // Untouched packages count as done. One package still in its before-state is enough to bear
    // out the reported failure. A killed command reported nothing, so it is not held to this.
    if (how == outcome::failed) {
        bool all_done = true;
        for (side s : sides) all_done = all_done && s != side::before;
        if (all_done)
            return {"failure reported for a completed command",
                    "pzum reported failure, but every package is in its after-state"};
    }
    return stage_leftover(now);
}

problem went_on_past(const reference &ref, const snapshot &now, outcome how,
                     const std::string &failed_path, problem p) {
    // Any other outcome or kind is passed back as it came; the text must match the one judge uses.
    if (how != outcome::succeeded || failed_path.empty() ||
        p.kind != "success without the after-state")
        return p;
    // The before-state need not be listed: a path found only there is gone both now and in the
    // after-state, so it does not differ.
    for (const std::string &path : all_paths({ref.after, &now})) {
        const std::optional<node> n = lookup(now, path);
        // A directory above what is left stays too, as it was.
        const bool holds_it =
            within(failed_path, path) && n && n->kind == 'd' && n == lookup(*ref.before, path);
        // If removing /usr/share/x/f failed, then f and the unchanged directory /usr/share/x may
        // remain. A difference at /usr/share/y would not come from that call, so the problem
        // stands as it was.
        if (compared(path) && n != lookup(*ref.after, path) && !within(path, failed_path) &&
            !holds_it)
            return p;
    }
    return {"a failed call the command reported and went on from", p.detail, true};
}

// Reads lines of the form "A was installed as a dependency of B, but ... is no longer installed"
// and holds each against the snapshot rather than trusting the text.
bool only_dependencies_left(const reference &ref, const snapshot &now, const std::string &out) {
    const std::string tail = " is no longer installed";
    auto registered = [&](const std::string &name) {
        return lookup(now, std::string(kInventory) + "/installed/" + name + "/desc.txt")
            .has_value();
    };
    auto in_scenario = [&](const std::string &name) {
        for (const package_role &p : ref.sc->packages)
            if (p.name == name) return true;
        return false;
    };
    int stale = 0;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a line break is read too.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const std::size_t dep = line.find(" was installed as a dependency of ");
        if (dep == std::string::npos) continue;
        const std::size_t comma = line.find(", but ");
        // The length is tested before the subtraction, which would wrap round on a line shorter
        // than the tail.
        if (comma == std::string::npos || line.size() < tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        const std::string name = line.substr(0, dep);
        const std::size_t head_at = dep + std::string(" was installed as a dependency of ").size();
        const std::string head = line.substr(head_at, comma - head_at);
        // The dependency must still be registered and the package it came for must not be, and
        // both must belong to the scenario; a single line that does not fit rejects the whole
        // output.
        if (!in_scenario(name) || !in_scenario(head) || !registered(name) || registered(head))
            return false;
        ++stale;
    }
    // Other lines were skipped above, so this count has to agree with the check's own summary. The
    // text stops at "record" and so matches "1 stale dependency record" as well as "2 stale
    // dependency records". Without any stale line the answer is false.
    const std::string summary = "pzum: check found 0 invalid package directories and " +
                                std::to_string(stale) + " stale dependency record";
    return stale > 0 && out.find(summary) != std::string::npos;
}

problem stage_leftover(const snapshot &now) {
    const std::string stage = kStageArea;
    for (const auto &[path, n] : now) {
        if (!within(path, stage) || path == stage) continue;
        const std::string name = path.substr(stage.size() + 1);
        // Allows a regular file directly in the stage area whose name ends in .zuk with something
        // before it: a.zuk passes, while sub/a.zuk, a directory, or a file named just .zuk does
        // not.
        const bool package_file = n.kind == 'f' && name.find('/') == std::string::npos &&
                                  name.size() > 4 && name.compare(name.size() - 4, 4, ".zuk") == 0;
        if (!package_file)
            return {"a stage area not clean",
                    "the stage area holds " + name + " (" + describe(n) + ")"};
    }
    return {};
}

// Stricter than judge: history, logs and stage area count too, and "" means no difference. The
// lock file is passed over because it holds a process id.
std::string first_change(const snapshot &a, const snapshot &b) {
    for (const std::string &path : all_paths({&a, &b})) {
        if (path == kLockFile) continue;
        const std::optional<node> x = lookup(a, path), y = lookup(b, path);
        if (x != y) return path + ": " + describe(x) + ", then " + describe(y);
    }
    return "";
}

} // namespace crash
