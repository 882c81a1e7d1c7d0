// The data files of a package read from its payload, for the checks a request makes on all
// of its packages before the first one changes the system.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "engine/handle/payload_limits.h"
#include "engine/package_file/internal.h"
#include "engine/package_file/names.h"
#include "engine/package_file/payload_stream.h"
#include "foundation/archive_handles.h"
#include "foundation/c_boundary.h"

namespace zu::zuf {

namespace {

// Lists what the payload holds under data/ except directories, in payload order; a path that
// occurs twice is listed twice. Limits or damage give nullopt, never a partial list.
std::optional<std::vector<data_file>> walk(const zum_handle *h, const char *path) {
    header head;
    if (!read_header(path, reader::info, head)) return std::nullopt;
    archive_reader in = payload_reader();
    if (!in || open_payload(in.get(), head.fp.get()) != ARCHIVE_OK) return std::nullopt;
    const limits lim = limits_of(h);
    std::vector<data_file> out;
    std::int64_t entries = 0;
    int rc;
    archive_entry *entry;
    while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const std::int64_t size = archive_entry_size(entry);
        // The size is taken from the limit, not added to the bytes so far, so a huge one cannot
        // overflow: with a limit of 1000 and 900 bytes read, 100 passes and 101 is refused.
        if (++entries > lim.entries || size < 0 ||
            archive_filter_bytes(in.get(), 0) > lim.expanded - size)
            return std::nullopt;
        const std::optional<std::string> where = payload_path(archive_entry_pathname(entry));
        if (!where || where->rfind("data/", 0) != 0 || archive_entry_filetype(entry) == AE_IFDIR)
            continue;
        const bool regular =
            archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry);
        // Dropping four characters keeps the slash: data/usr/x becomes /usr/x. Links count as 0
        // bytes.
        out.push_back({where->substr(4), regular ? size : 0});
    }
    // The last entry's data is decompressed only while looking for the next header, after the
    // check in the loop, so the total is compared once more.
    if (rc != ARCHIVE_EOF || archive_filter_bytes(in.get(), 0) > lim.expanded) return std::nullopt;
    return out;
}

} // namespace

std::optional<std::vector<data_file>> listed_data_files(const zum_handle *h, const char *path) {
    return zu::c_boundary(std::nullopt, [&] { return walk(h, path); });
}

} // namespace zu::zuf
