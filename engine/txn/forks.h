// The fork lists of an unpacked package: what its data, info, init, conf and dump forks hold.
#ifndef ZUM_ENGINE_TXN_FORKS_H
#define ZUM_ENGINE_TXN_FORKS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/handles.h"

namespace zu::txn {

// The fork lists of an unpacked package (each NULL when the fork has no files).
struct fork_lists {
    zu::unique_arr data, info, init, conf, dump;
};
// Data files unpacked elsewhere than the stage: (SHA-1 in hex, path in the fork) of each
// hashed as it was written, every data file's path in payload order (the order the fork's
// list then has), and the directories made for them on the system.
struct written_data {
    std::vector<std::pair<std::string, std::string>> hashed;
    std::vector<std::string> order;
    std::vector<std::string> made_dirs;
};
// zum_chk_all_files into lists; the data fork's files are those under new_dir/data and
// those of data (may be NULL).
int check_forks(const std::string &new_dir, fork_lists &lists, const written_data *data = nullptr);
// Whether list (may be NULL) holds entry exactly.
bool has_entry(char *const *list, std::string_view entry);

} // namespace zu::txn

#endif
