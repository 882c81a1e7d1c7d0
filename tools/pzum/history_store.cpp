// The history records as the commands read them back.
#include "tools/pzum/history_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Far more than any request's record.
constexpr off_t kMaxRecord = 16 << 20;

} // namespace

// A directory that cannot be opened gives an empty list. readdir promises no order, and
// settle_interrupted relies on the sort to find the newest id at the back.
std::vector<std::int64_t> record_ids(const std::string &dir) {
    std::vector<std::int64_t> ids;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return ids;
    while (const dirent *e = ::readdir(d))
        if (std::int64_t id = history_file_id(e->d_name)) ids.push_back(id);
    ::closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool read_record(const std::string &dir, std::int64_t id, history_record &r, std::string &why) {
    const std::string path = dir + "/" + history_file_name(id);
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link as
    // the last part of the path.
    zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Type and size are checked before reading, so a file over 16 MiB is never loaded.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxRecord) {
        why = "not a record file";
        return false;
    }
    std::string text;
    if (!zu::read_all(fd.get(), text)) {
        why = std::strerror(errno);
        return false;
    }
    if (!parse_history(text, r, why)) return false;
    // Callers build the path for a rewrite from r.id, so a mismatch would make them write over
    // another record.
    if (r.id != id) {
        why = "its id is not its name's";
        return false;
    }
    return true;
}

bool parse_id(const std::string &text, std::int64_t &id) {
    // Fifteen digits always fit in 64 bits, so stoll cannot throw. "007" gives 7, while "0" is
    // refused by the last line.
    if (text.empty() || text.size() > 15) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    id = std::stoll(text);
    return id > 0;
}

void settle_interrupted(session &s) {
    const std::string dir = history_dir(s);
    const std::vector<std::int64_t> ids = record_ids(dir);
    if (ids.empty()) return;
    history_record r;
    std::string why;
    // Only the highest id is looked at, and a record that cannot be read is left untouched.
    if (!read_record(dir, ids.back(), r, why) || r.result != "interrupted") return;
    for (history_package &p : r.packages)
        if (!p.done) p.done = change_in_inventory(s, p, r.start);
    r.result = "failed";
    const std::string path = dir + "/" + history_file_name(r.id);
    if (int err = zu::write_file_atomic(path, format_history(r), 0644, !s.handle()->unsafe_io))
        complain("cannot write the history record %s: %s", path.c_str(), std::strerror(err));
}

} // namespace pz
