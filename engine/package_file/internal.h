// What the package file readers share: the header reader, which leaves the stream at the
// first payload byte, the payload's archive reader and its signature check.
#ifndef ZUM_ENGINE_PACKAGE_FILE_INTERNAL_H
#define ZUM_ENGINE_PACKAGE_FILE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/archive_handles.h"
#include "foundation/handles.h"

namespace zu::zuf {

// Who reads: the opening steps and a few messages differ for the unpacker.
enum class reader { info, index, extract };

struct header {
    unique_file fp;      // at the first payload byte
    unique_zui info;     // the parsed description
    int version = 0;     // 1 or 2, from the magic
    std::int64_t size{}; // of the whole file
};

// Reads and parses the header of path; false (with the message logged, the file closed)
// when it is not a readable package file.
bool read_header(const char *path, reader who, header &out);

// A reader of the cpio payload, to be opened with open_payload (payload_stream.h) on the
// gzip'd payload of a package file; NULL when libarchive has no memory.
archive_reader payload_reader();

// Whether the payload after the header hd (its stream at the first payload byte) carries a
// signature that holds, by a signer the handle trusts; the stream is back at the first
// payload byte. false with the reason logged.
bool payload_signed(zum_handle *h, const char *path, header &hd);

// The content of one regular file of the signed payload of the package at path, read
// without unpacking anything: its header is read into head (its stream closed again), the
// signature checked, and the archive walked to its end, so that the last entry of that name
// decides, as when unpacking. name is a path within the payload ("info/desc.txt"). nullopt,
// with the reason logged, when the header, the signature or the archive fails, the handle's
// limits are passed, or the entry is missing, not a regular file, or longer than max bytes;
// fn begins the messages of the walk.
std::optional<std::string> signed_entry(zum_handle *h, const char *fn, const char *path,
                                        std::string_view name, std::size_t max, header &head);
// The same, for an entry a package may lack: absent tells whether there was none, which with
// absent_is_fine is not logged.
std::optional<std::string> signed_entry_if_present(zum_handle *h, const char *fn, const char *path,
                                                   std::string_view name, std::size_t max,
                                                   header &head, bool &absent, bool absent_is_fine);

// A file the data fork of a payload puts on the system: its system path and the size its
// archive entry declares (0 for a link).
struct data_file {
    std::string path;
    std::int64_t size = 0;
};
// The data files (everything but directories) of the payload of the package at path, read
// without unpacking anything, in payload order. Quiet and without the signature check: it
// serves checks that can only refuse, and a package that cannot be read this way is refused
// by its own unpacking, which says why. nullopt when the header or the archive fails or the
// handle's limits are passed.
std::optional<std::vector<data_file>> listed_data_files(const zum_handle *h, const char *path);

} // namespace zu::zuf

#endif
