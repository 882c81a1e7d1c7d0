// The symbolic links a package's link list will create or replace, as system paths, for
// the intent journal: an interrupted or failed install takes the new ones away again and
// puts the replaced ones back.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/undo_plan.h"

namespace zu::txn {

link_plan plan_links(const std::string &new_dir, char *const *info) {
    link_plan out;
    if (!has_entry(info, "/link.txt")) return out;
    const std::string list = new_dir + "/info/link.txt";
    for (zu::fops::listed_link &link : zu::fops::links_in_list(list.c_str())) {
        std::string &name = link.path;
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
