// What a payload's entries must be, beyond what the disk writer enforces: inside one of the
// package's forks, each path once, names no file system or list of the inventory would
// mangle (a component with a leading blank, names and link targets beyond what a path may
// hold). Checked for every entry before anything of it is written.
#ifndef ZUM_ENGINE_PACKAGE_FILE_PAYLOAD_RULES_H
#define ZUM_ENGINE_PACKAGE_FILE_PAYLOAD_RULES_H

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

namespace zu::zuf {

// Bytes of an entry's name or of a link target, and of one component of a name. The name
// bound stays below PATH_MAX with the unpacking directory in front of it, and below what a
// line of a hash list may hold.
constexpr std::size_t max_name_bytes = 4000;
constexpr std::size_t max_component_bytes = 255;

// Whether name (a path below the unpacking directory, "data/usr/bin/x") lies in a fork.
bool in_a_fork(const std::string &name);

class payload_rules {
  public:
    // Whether the entry may be unpacked. name is its name as the archive gives it, where its
    // path below the unpacking directory (nothing when it is absolute or climbs with "..",
    // which the disk writer refuses). false after the ERROR that says why.
    bool admit(archive_entry *entry, const char *name, const std::optional<std::string> &where);

  private:
    std::unordered_map<std::string, mode_t> seen_; // path -> file type of its first entry
};

// The reader's error text for a message; a reader that gives none has met a payload that
// ends too early or is damaged.
const char *read_error(archive *in);

} // namespace zu::zuf

#endif
