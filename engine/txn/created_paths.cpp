// Which paths a copy step will create, for the intent journal: what a crash leaves of them
// must go, while what they replace comes back from the backups.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/fileops/system_path.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/undo_plan.h"

namespace zu::txn {

std::vector<std::string> paths_to_create(char *const *data, char *const *conf) {
    std::vector<std::string> out;
    for (char *const *p = data; p && *p; ++p) {
        struct stat st {};
        // A symbolic link is replaced without a backup, so the file that takes its place
        // counts as created.
        if (zu::sys::lstat_path(*p, st) != 0 || S_ISLNK(st.st_mode)) out.emplace_back(*p);
    }
    // A configuration file is written only where none is found.
    for (char *const *p = conf; p && *p; ++p)
        if (!zu::sys::exists(*p)) out.emplace_back(*p);
    return out;
}

beside_data plan_beside_data(const std::string &new_dir, const fork_lists &lists) {
    beside_data out;
    out.created = paths_to_create(nullptr, lists.conf.get());
    link_plan links = plan_links(new_dir, lists.info.get());
    out.created.insert(out.created.end(), links.created.begin(), links.created.end());
    out.relinked = std::move(links.replaced);
    return out;
}

void undo_beside_data(const beside_data &b) {
    remove_created(b.created);
    restore_links(b.relinked);
    remove_empty_dirs(b.made_dirs);
}

} // namespace zu::txn
