// The names of files on their way into place: a file written for a path, or a backup put
// back, gets a name of its own beside the path, ".zum-new.PID.N", until it is renamed over it.
#ifndef ZUM_ENGINE_FILEOPS_TEMP_NAMES_H
#define ZUM_ENGINE_FILEOPS_TEMP_NAMES_H

#include <string>
#include <string_view>

namespace zu::fops {

// The attempt-th such name of this process.
std::string temp_name(int attempt);

// Whether name is one temp_name gives (of any process).
bool is_temp_name(std::string_view name);

// Removes the regular files under such names in the directory dir: what a run cut off
// between writing a file and renaming it over its path left there. Only for a holder of the
// inventory lock, when no other run can be putting a file in place.
void drop_temp_names(int dir);

} // namespace zu::fops

#endif
