// The directories of a package: those of its data fork, empty ones included, made with the
// modes the payload gives them when the package is put in place, recorded in its inventory
// entry, and taken away once the package goes (or an update drops them) when nothing is
// left in them and no other installed package has them.
#ifndef ZUM_ENGINE_TXN_PACKAGE_DIRS_H
#define ZUM_ENGINE_TXN_PACKAGE_DIRS_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "engine/zum.h"

namespace zu::txn {

// One directory of a data fork: its system path and the mode the payload gives it.
struct fork_dir {
    std::string path;
    mode_t mode = 0755;
};

// The directories of the data fork of the package unpacked in new_dir, each after its
// parent.
std::vector<fork_dir> data_dirs(const std::string &new_dir);
// The paths of dirs where nothing is on the system yet, in their order: the ones a copy
// step makes.
std::vector<std::string> missing_dirs(const std::vector<fork_dir> &dirs);
// Makes each of made, parents first, with room for what is yet to be written in it (the
// modes come after, set_made_modes). false after an ERROR beginning with fn.
bool make_dirs(const char *fn, const std::vector<std::string> &made);
// Gives each directory of made the mode dirs has for it.
void set_made_modes(const char *fn, const std::vector<fork_dir> &dirs,
                    const std::vector<std::string> &made);
// Removes each of dirs (system paths) that is an empty directory, deepest first; anything
// else stays.
void remove_empty_dirs(const std::vector<std::string> &dirs);

// Writes the record of dirs, dirs.txt, into the registration being built at pkgdir. false
// when it could not be written whole.
bool write_dirs_record(const std::string &pkgdir, const std::vector<fork_dir> &dirs);
// The directories of the installed package name: its record, or for an entry written
// without one, every directory above a file of its file index.
std::set<std::string> owned_dirs(zum_handle *h, const char *name);
// The paths of dirs, less those in kept.
std::set<std::string> dirs_not_in(const std::set<std::string> &dirs,
                                  const std::vector<fork_dir> &kept);
// Of candidates, those that no other installed package than name has and that are neither
// the system root nor the engine's own directories (nor above or below them), deepest
// first.
std::vector<std::string> dirs_to_prune(zum_handle *h, const char *name,
                                       std::set<std::string> candidates);

// For the life of an owner scope, dirs_to_prune answers from the directories of every
// installed package, read once; dir_index_update tells it that name's entry was registered
// again or (gone) taken out.
void dir_index_open(zum_handle *h);
void dir_index_close();
void dir_index_update(std::string_view name, bool gone);

} // namespace zu::txn

#endif
