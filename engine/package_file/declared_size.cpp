// The declared size of a package, read from its signed description in the payload.
#include "engine/package_file/declared_size.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

#include "engine/handle/payload_limits.h"
#include "engine/package_file/internal.h"
#include "engine/package_file/names.h"
#include "engine/package_file/payload_stream.h"
#include "engine/zuk_info.h"
#include "foundation/archive_handles.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"

namespace zu::zuf {

namespace {

// A header's size field has five digits: no description is longer.
constexpr std::int64_t kMaxDescription = 99999;

std::int64_t size_in(const std::string &text) {
    const long size = static_cast<long>(std::strlen(text.c_str()));
    // Like a header, a description never makes the engine read a local file.
    if (ldif_refers_to_files(text.c_str(), size)) return -1;
    zu::unique_zui zui(zuk_info_parse("info/desc.txt", ZUK_KIND_FILE, text.c_str(), nullptr));
    if (!zui) return -1;
    return zui->data_size > 0 ? zui->data_size : 0;
}

// Adds the entry at where (a payload path) to shape.
void note_shape(archive_entry *entry, const std::optional<std::string> &where, data_shape &shape,
                std::unordered_set<std::string> &seen) {
    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK || !where) {
        shape.plain = false;
        return;
    }
    // A pre-install script runs before the data files are written and may move the
    // directories they go into (a directory becoming a link, say): its package's files
    // wait in the stage until then, as they always did.
    if (*where == "init/00-add.sh") shape.plain = false;
    if (!where->starts_with("data/")) return;
    if (!seen.insert(*where).second) shape.plain = false;
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFREG)
        shape.files.push_back(where->substr(4));
    else if (type != AE_IFDIR)
        shape.plain = false;
}

// The last description of the payload on fp (empty when none); the walk stops quietly at
// the limits or at damage.
std::string last_description(const zum_handle *h, std::FILE *fp, data_shape *shape) {
    const limits lim = limits_of(h);
    archive_reader in = payload_reader();
    if (!in || open_payload(in.get(), fp) != ARCHIVE_OK) {
        if (shape) shape->plain = false;
        return {};
    }
    std::string desc;
    std::unordered_set<std::string> seen;
    std::int64_t entries = 0;
    archive_entry *entry;
    int rc;
    while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const std::int64_t size = archive_entry_size(entry);
        if (++entries > lim.entries || size < 0 ||
            archive_filter_bytes(in.get(), 0) > lim.expanded - size)
            break;
        const std::optional<std::string> where = payload_path(archive_entry_pathname(entry));
        if (shape) note_shape(entry, where, *shape, seen);
        if (!where || *where != "info/desc.txt") continue;
        desc.clear();
        if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) != AE_IFREG ||
            size > kMaxDescription)
            continue;
        desc.resize(static_cast<std::size_t>(size));
        if (archive_read_data(in.get(), desc.data(), desc.size()) != size) desc.clear();
    }
    // Only a walk to the end tells the whole shape.
    if (shape && rc != ARCHIVE_EOF) shape->plain = false;
    return desc;
}

} // namespace

std::optional<std::int64_t> declared_data_size(const zum_handle *h, std::FILE *fp,
                                               data_shape *shape) {
    const off_t at = ftello(fp);
    if (at < 0) return std::nullopt;
    const std::string desc = last_description(h, fp, shape);
    if (fseeko(fp, at, SEEK_SET) != 0) return std::nullopt;
    return desc.empty() ? -1 : size_in(desc);
}

} // namespace zu::zuf
