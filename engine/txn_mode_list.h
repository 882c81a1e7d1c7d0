// The mode list of an unpacked package (info/perm.txt), judged before anything of the
// package is put in place: it may set the mode of what the package itself installs, never
// of a file of the system or of another package.
#ifndef ZUM_ENGINE_TXN_MODE_LIST_H
#define ZUM_ENGINE_TXN_MODE_LIST_H

namespace zu::txn {

// Whether every entry of the mode list of the package unpacked in new_dir (when its info
// list names /perm.txt) names a file of its data list, or a directory of its data fork that
// is not on the system yet or already has the mode given. data and info are the fork lists
// (may be NULL). 0, or -1 after an ERROR for each entry that names something else.
int check_mode_list(const char *new_dir, char *const *data, char *const *info);

} // namespace zu::txn

#endif
