// A system root as pzum works on it: the inventory with its directories and script shell,
// the configuration naming the catalogue repository, the trusted signer, and the directory
// backend; plus copying a prepared root back into place before each point.
#ifndef ZUM_TESTS_CRASH_SYSTEM_ROOT_H
#define ZUM_TESTS_CRASH_SYSTEM_ROOT_H

#include <string>

namespace crash {

// Paths of the system, as the engine sees them under a root.
inline constexpr const char *kInventory = "/var/lib/zum";
inline constexpr const char *kStageArea = "/var/lib/zum/stagearea";
inline constexpr const char *kActionLog = "/var/lib/zum/install.log";
inline constexpr const char *kLockFile = "/var/lib/zum/lock";
// pzum's history records: their times differ from run to run.
inline constexpr const char *kHistory = "/var/lib/zum/history";
// The package files kept for pzum undo: a file that could not be kept is reported and the
// request goes on; an undo that needs it later says it is gone.
inline constexpr const char *kKeptFiles = "/var/cache/zum/kept";
// The listing cache, and the temporary file it is written through: a reader checks it
// against the installed directory, so whatever a crash leaves of it lists right.
inline constexpr const char *kSummary = "/var/lib/zum/installed.summary";
inline constexpr const char *kSummaryTemp = "/var/lib/zum/.installed.summary.new";

struct root_layout {
    std::string repo;     // the catalogue repository (a directory outside every root)
    std::string cert_pem; // the signer to trust
    std::string backend;  // zuc-dirs.so
    std::string ash;      // the shell package scripts run with
};

// Makes a fresh system root at root (which must not exist).
void make_root(const std::string &root, const root_layout &layout);

// Replaces dst by a copy of src: files with their content and mode, links, directories with
// their mode, in name order (so that every copy lists its directories alike).
void copy_tree(const std::string &src, const std::string &dst);
void remove_tree(const std::string &path);

// Writes text to path whole, creating its directories.
void write_file(const std::string &path, const std::string &text);

// The ash of the script directory: busybox's when there is one, else dash.
std::string find_ash();

} // namespace crash

#endif
