// What a package installs: the data/ entries of its payload as absolute paths. A payload
// that the unpacker would refuse for its names or its size is not listed either.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "engine/package_file/internal.h"
#include "engine/package_file/limits.h"
#include "engine/package_file/names.h"
#include "engine/package_file/payload_stream.h"
#include "engine/zuf.h"
#include "foundation/archive_handles.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using namespace zu::zuf;

constexpr std::size_t kFirstRoom = 20;
constexpr std::string_view kDataFork = "data/";

// The paths as a string array; NULL for none.
char **to_array(const std::vector<std::string> &paths) {
    if (paths.empty()) return nullptr;
    zu::unique_arr arr(static_cast<char **>(std::calloc(paths.size() + 1, sizeof(char *))));
    if (!arr) return nullptr;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!(arr.get()[i] = strdup(paths[i].c_str()))) return nullptr;
    return arr.release();
}

char **package_index(zum_handle *h, const char *path) {
    header hd;
    if (!read_header(path, reader::index, hd)) return nullptr;

    zu::archive_reader ar = payload_reader();
    if (!ar || open_payload(ar.get(), hd.fp.get()) != ARCHIVE_OK) {
        zlog(LOG_LVL_ERROR, "Failed to read archive by archive_read_open_FILE");
        return nullptr;
    }

    std::vector<std::string> paths;
    std::size_t room = kFirstRoom;
    zlog(LOG_LVL_DEBUG, "Allocating space for %d entries", static_cast<int>(room));
    zu::zuf::budget budget(h, ar.get(), "zum_zuf_index", path);
    int rc;
    archive_entry *entry;
    while ((rc = archive_read_next_header(ar.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (!budget.admit_entry(archive_entry_size(entry))) return nullptr;
        const char *name = archive_entry_pathname(entry);
        if (name && zu::zuf::has_control_chars(name)) {
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_index: Refusing %s: the name of its entry %s holds control characters",
                 path, zu::zuf::printable(name).c_str());
            return nullptr;
        }
        if (!name || std::strncmp(name, kDataFork.data(), kDataFork.size()) != 0) continue;
        if (paths.size() == room) {
            room *= 2;
            zlog(LOG_LVL_DEBUG, "Reallocation space for %d entries", static_cast<int>(room));
        }
        paths.emplace_back(name + kDataFork.size() - 1);
    }
    if (rc == ARCHIVE_EOF && !budget.within()) return nullptr;
    // A walk that stopped on a damaged archive rather than at its end lists nothing: a part
    // of the list would pass for all of it.
    const bool broken = rc != ARCHIVE_EOF;
    if (archive_read_free(ar.release()) != ARCHIVE_OK || broken) {
        zlog(LOG_LVL_ERROR, "Failed to parse archive by archive_read_open_FILE");
        return nullptr;
    }
    hd.fp.reset();
    return to_array(paths);
}

} // namespace

extern "C" char **zum_zuf_index(zum_handle *h, const char *path) {
    return zu::c_boundary(nullptr, [&] { return package_index(h, path); });
}
