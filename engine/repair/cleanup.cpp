// Leftovers of earlier transactions: saved package directories and file indexes (".NAME.old")
// and package files left in the stage area ("PUNAME.zuk").
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/handle/resolve.h"
#include "engine/repair.h"
#include "engine/repair/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

using zu::inventory::entry_kind;
using zu::repair::verdict;

const zu::repair::choice_table kChoices = {{{
                                               {"k", "keep entry", verdict::keep, false},
                                               {"L", "Leave all entries", verdict::keep, true},
                                               {"d", "delete entry", verdict::act, false},
                                               {"R", "Remove all entries", verdict::act, true},
                                               {"a", "abort cleanup", verdict::abort, false},
                                           }},
                                           "d"};

// Whether the first occurrence of suffix in name ends it.
bool first_ends(std::string_view name, std::string_view suffix) {
    const std::size_t at = name.find(suffix);
    return at != std::string_view::npos && at + suffix.size() == name.size();
}

bool saved_copy(std::string_view name) {
    return !name.empty() && name[0] == '.' && first_ends(name, ".old");
}

bool staged_file(std::string_view name) {
    return first_ends(name, ".zuk");
}

struct area {
    const char *role; // also the first word of every message of the area
    entry_kind kind;
    bool (*leftover)(std::string_view);
    const char *prompt;
};

const area kAreas[] = {
    {"installed", entry_kind::directory, saved_copy,
     "installed: delete directory %s with size %ld"},
    {"fileindex", entry_kind::regular, saved_copy, "fileindex: delete file %s with size %ld"},
    {"stagearea", entry_kind::regular, staged_file, "stagearea: delete file %s with size %ld"},
};

struct totals {
    int count = 0;
    std::uint64_t bytes = 0;
};

// The size of a leftover, or false (logged) when it cannot be measured.
bool measure(const area &a, const std::string &path, std::uint64_t &size) {
    if (a.kind == entry_kind::directory) {
        size = 0;
        if (zum_zuf_dudir(path.c_str(), &size) == 0) return true;
        zlog(LOG_LVL_ERROR, "failed to dudir %s", path.c_str());
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    zlog(LOG_LVL_ERROR, "failed to stat %s", path.c_str());
    return false;
}

// Removes a leftover; false when it stays and must not be counted. A file that cannot be
// deleted still counts: only a directory's removal is checked.
bool remove_leftover(const area &a, const std::string &path) {
    if (a.kind == entry_kind::directory) {
        if (zum_zuf_rmdir(path.c_str()) == 0) return true;
        zlog(LOG_LVL_ERROR, "%s: failed to remove %s", a.role, path.c_str());
        return false;
    }
    zu::fops::unlink_real(path);
    return true;
}

// One area; false on abort or when the area cannot be read (both logged).
bool clean_area(zum_handle *h, const area &a, totals &sum) {
    const char *dir = zu::inventory::role_dir(h, a.role);
    auto walk = zu::repair::read_listing(dir, false);
    if (!walk) {
        int err = errno;
        zlog(LOG_LVL_INFO, "failure opening <%s> for reading: %s", dir ? dir : "",
             std::strerror(err));
        return false;
    }
    // Each area starts afresh: a standing answer in one does not decide the next.
    zu::repair::decider decide(kChoices, verdict::act);
    for (const zu::repair::dir_entry &e : walk->entries) {
        if (e.kind != a.kind || !a.leftover(e.name)) continue;
        const std::string path = std::string(dir) + "/" + e.name;
        std::uint64_t size = 0;
        if (!measure(a, path, size)) continue;
        const long shown = static_cast<long>(size);
        if (dry_run) {
            zlog(LOG_LVL_INFO, "%s: found %s of size %ld", a.role, e.name.c_str(), shown);
            ++sum.count;
            sum.bytes += size;
            continue;
        }
        switch (decide.decide(zu::repair::format(a.prompt, path.c_str(), shown))) {
        case verdict::keep:
            zlog(LOG_LVL_INFO, "%s: keeping %s", a.role, e.name.c_str());
            break;
        case verdict::act:
            zlog(LOG_LVL_INFO, "%s: removing %s", a.role, e.name.c_str());
            if (remove_leftover(a, path)) {
                ++sum.count;
                sum.bytes += size;
            }
            break;
        case verdict::abort:
            zlog(LOG_LVL_ERROR, "aborting cleanup");
            return false;
        }
    }
    return true;
}

int cleanup(zum_handle *h) {
    if (!zu::repair::may_change(h, "zum_cleanup")) return -1;
    totals sum;
    for (const area &a : kAreas)
        if (!clean_area(h, a, sum)) return -1;
    char text[ZUF_PRETTY_SIZE_LEN];
    zlog(LOG_LVL_INFO, "total: %s", zum_zuf_pretty_size(text, static_cast<double>(sum.bytes)));
    return sum.count;
}

} // namespace

extern "C" int zum_cleanup(zum_handle *h) {
    return zu::c_boundary(
        -1, [&] { return cleanup(h); }, [&] { zlog(LOG_LVL_ERROR, "aborting cleanup"); });
}
