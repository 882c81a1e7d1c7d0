// What a copy step creates and replaces besides the backups it makes, told before it
// begins (for the intent journal) so that a rollback, or a recovery after a crash, can undo it.
#ifndef ZUM_ENGINE_TXN_UNDO_PLAN_H
#define ZUM_ENGINE_TXN_UNDO_PLAN_H

#include <string>
#include <utility>
#include <vector>

#include "engine/txn/forks.h"

namespace zu::txn {

// What a copy step creates: the data files to write (data, may be NULL) where nothing is
// on the system yet or a symbolic link, and the configuration files (conf, may be NULL)
// that are missing.
std::vector<std::string> paths_to_create(char *const *data, char *const *conf);
// The symbolic links that the link list of the package unpacked in new_dir (when its info
// list names /link.txt) will create where nothing is on the system yet, and those it will
// replace, with their targets now (system paths).
struct link_plan {
    std::vector<std::string> created;
    std::vector<std::pair<std::string, std::string>> replaced;
};
link_plan plan_links(const std::string &new_dir, char *const *info);
// Puts each replaced link back where it is missing or leads elsewhere.
void restore_links(const std::vector<std::pair<std::string, std::string>> &links);
// Removes each of paths (system paths; not directories) that is there.
void remove_created(const std::vector<std::string> &paths);

// What a copy step creates besides its data files (configuration files where none were,
// links where nothing was, directories of the data fork where none were) and the links it
// replaces: what a rollback must also undo.
struct beside_data {
    std::vector<std::string> created;
    std::vector<std::pair<std::string, std::string>> relinked;
    std::vector<std::string> made_dirs;
};
beside_data plan_beside_data(const std::string &new_dir, const fork_lists &lists);
void undo_beside_data(const beside_data &b);

} // namespace zu::txn

#endif
