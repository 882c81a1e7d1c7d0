// What a power cut may take away, read from a recorded run: the files whose data the program
// wrote since that data was last flushed. The model is that of ext4 mounted data=ordered,
// without counting on its heuristics (no flush on a rename over a file, nor on a truncate):
//   - changes to names and metadata (creations, renames, links, removals, modes, sizes) reach
//     the disk in the order they were made, so the names after a cut are those of some point
//     of the run, which is what killing the program at that point leaves;
//   - data reaches the disk only when its file is flushed (fsync, fdatasync) or its whole file
//     system is (syncfs, sync); until then a cut may leave the file's name with the data
//     missing: a file created or truncated since its last flush empty or zeros of its size,
//     data appended since then cut off or zeros, data written into it anywhere else zeros;
//   - a directory's flush adds nothing here: its entries are metadata, already in order.
// The system root is taken to be one file system.
#ifndef ZUM_TESTS_CRASH_POWER_MODEL_H
#define ZUM_TESTS_CRASH_POWER_MODEL_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "crash/snapshot.h"
#include "crash/strace_log.h"

namespace crash {

// How a file's unflushed data may be lost.
enum class unflushed {
    whole,    // created or truncated since its last flush: all of its data
    appended, // only the last `bytes` bytes, appended since its last flush
    written,  // written into somewhere unknown: taken as all of it, zeros
};

// One file (inode) with data not yet on disk at a point: its system paths now, in order.
struct dirty_file {
    std::vector<std::string> paths;
    unflushed how = unflushed::whole;
    long long bytes = 0;  // for appended
    std::size_t last = 0; // the call that wrote it last, to pick the freshest first
};

// Follows a run's calls one by one: which inode each system path names, which descriptor is
// which inode, and what of each inode is not flushed yet.
class power_model {
  public:
    // root: where the recorded run ran; before: the root's state it started from.
    power_model(const std::string &root, const snapshot &before);

    // The files with unflushed data now, between two calls; the freshest first.
    std::vector<dirty_file> dirty() const;
    // The call, which the program has made (a failed call changes nothing).
    void apply(const traced_call &c, std::size_t at);

  private:
    struct inode {
        bool dirty = false;
        bool whole = false;
        bool written = false;
        long long appended = 0;
        std::size_t last = 0;
    };

    int fresh();
    int named(const std::string &path);
    int of_descriptor(const traced_call &c, std::size_t arg);
    void wrote(int id, long long bytes, bool append, std::size_t at);
    void flush(int id);
    void move(const std::string &from, const std::string &to);
    void drop(const std::string &path);
    std::string system(const std::string &real) const;

    std::string root_;
    std::map<std::string, int> names_; // system path to inode
    std::map<int, int> descriptors_;   // descriptor number to inode
    std::set<int> appending_;          // descriptors opened with O_APPEND
    std::vector<inode> inodes_;
};

// The dirty files before each call of log: entry i for the state just before call i, and one
// more for the end of the run.
std::vector<std::vector<dirty_file>> dirty_before_each(const trace &log, const std::string &root,
                                                       const snapshot &before);

} // namespace crash

#endif
