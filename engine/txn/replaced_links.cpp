// The symbolic links a package's link list will create or replace, as system paths, for
// the intent journal: an interrupted or failed install takes the new ones away again and
// puts the replaced ones back.
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/undo_plan.h"

namespace zu::txn {

namespace {

// The names of the list's links, followed through its directory lines as strings. A name
// taken from the process's own directory (before any absolute directory line) or after a
// line that was not understood cannot be told and is left out.
std::vector<std::string> names_in(const std::string &list) {
    std::vector<std::string> out;
    zu::unique_file fp = zu::fops::open_list(AT_FDCWD, list.c_str());
    if (!fp) return out;
    std::string cur; // "" while the directory is unknown
    std::string text;
    bool too_long = false;
    while (zu::fops::read_line(fp.get(), zu::fops::list_line_limit, text, too_long)) {
        if (text.empty() && !too_long) continue;
        std::vector<std::string> f;
        if (too_long || zu::fops::split_fields(text, 3, f) != zu::fops::line_fault::none) {
            if (too_long || text.front() != '|') cur.clear();
            continue;
        }
        const std::string &dir = f[0], &ent = f[1], &lnk = f[2];
        if (!dir.empty()) cur = dir.front() == '/' ? dir : (cur.empty() ? "" : cur + "/" + dir);
        if (ent.empty() || lnk.empty()) continue;
        if (lnk.front() == '/')
            out.push_back(lnk);
        else if (!cur.empty())
            out.push_back(cur + "/" + lnk);
    }
    return out;
}

} // namespace

link_plan plan_links(const std::string &new_dir, char *const *info) {
    link_plan out;
    if (!has_entry(info, "/link.txt")) return out;
    for (std::string &name : names_in(new_dir + "/info/link.txt")) {
        struct stat st {};
        std::string target;
        if (zu::sys::lstat_path(name.c_str(), st) != 0)
            out.created.push_back(std::move(name));
        else if (S_ISLNK(st.st_mode) && zu::sys::read_link(name.c_str(), target) == 0)
            out.replaced.emplace_back(std::move(name), std::move(target));
    }
    return out;
}

void restore_links(const std::vector<std::pair<std::string, std::string>> &links) {
    for (const auto &[path, target] : links) {
        struct stat st {};
        std::string now;
        if (zu::sys::lstat_path(path.c_str(), st) == 0) {
            // Only a link is ever replaced; anything else there now is not ours to touch.
            if (!S_ISLNK(st.st_mode) ||
                (zu::sys::read_link(path.c_str(), now) == 0 && now == target))
                continue;
            zu::sys::remove(path.c_str());
        }
        zu::sys::make_link(target.c_str(), path.c_str());
    }
}

void remove_created(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) zu::sys::remove(p.c_str());
}

} // namespace zu::txn
