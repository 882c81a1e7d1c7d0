// The mode list of an unpacked package (info/perm.txt), judged before anything of the
// package is put in place and applied after: it may set the mode of what the package itself
// installs, never of a file of the system or of another package.
#ifndef ZUM_ENGINE_TXN_MODE_LIST_H
#define ZUM_ENGINE_TXN_MODE_LIST_H

#include <string>
#include <vector>

namespace zu::txn {

// Whether every entry of the mode list of the package unpacked in new_dir (when its info
// list names /perm.txt) names a file of its data list, or a directory of its data fork that
// is not on the system yet or already has the mode given. data and info are the fork lists
// (may be NULL). 0, or -1 after an ERROR for each entry that names something else.
// made_dirs (may be NULL): directories the unpacking made, not on the system before it.
int check_mode_list(const char *new_dir, char *const *data, char *const *info,
                    const std::vector<std::string> *made_dirs = nullptr);

// Applies the mode list of the package unpacked in new_dir (zum_zuf_perms) to what the
// transaction put in place: the data files of written and the directories of the data
// fork. An entry for a data file that was not written (the user left the file on the
// system) is passed over with an INFO, so that file keeps its mode. The result of
// zum_zuf_perms.
// data: the data fork's list (may be NULL).
int apply_mode_list(const std::string &new_dir, char *const *written, char *const *data);

} // namespace zu::txn

#endif
