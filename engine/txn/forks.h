// The fork lists of an unpacked package: what its data, info, init, conf and dump forks hold.
#ifndef ZUM_ENGINE_TXN_FORKS_H
#define ZUM_ENGINE_TXN_FORKS_H

#include <string>
#include <string_view>

#include "foundation/handles.h"

namespace zu::txn {

// The fork lists of an unpacked package (each NULL when the fork has no files).
struct fork_lists {
    zu::unique_arr data, info, init, conf, dump;
};
// zum_chk_all_files into lists.
int check_forks(const std::string &new_dir, fork_lists &lists);
// Whether list (may be NULL) holds entry exactly.
bool has_entry(char *const *list, std::string_view entry);

} // namespace zu::txn

#endif
