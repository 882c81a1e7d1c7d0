// The state of every path under a system root: kind, permission bits, and the content of a
// regular file or the target of a link. Contents are kept whole (the packages are small), with
// the root's own real path shown as "@ROOT@" and the time values of installation records
// blanked, so that states of different roots and runs compare.
#ifndef ZUM_TESTS_CRASH_SNAPSHOT_H
#define ZUM_TESTS_CRASH_SNAPSHOT_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace crash {

struct node {
    char kind = '?'; // 'f' file, 'd' directory, 'l' symbolic link, 'o' anything else
    mode_t mode = 0;
    std::string data; // a file's content, a link's target

    bool operator==(const node &) const = default;
};

// System path ("/usr/bin/tool", "/" for the root itself) to its state.
using snapshot = std::map<std::string, node>;

snapshot take_snapshot(const std::string &root);

// One state of a path, for messages: "absent", "file 0644, 12 bytes", "link -> x", "dir 0755".
std::string describe(const std::optional<node> &n);

std::optional<node> lookup(const snapshot &s, const std::string &path);

} // namespace crash

#endif
