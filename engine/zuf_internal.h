// What the three package file readers share: the header reader, which leaves the stream
// at the first payload byte, and the payload's archive reader.
#ifndef ZUM_ENGINE_ZUF_INTERNAL_H
#define ZUM_ENGINE_ZUF_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string_view>

#include <archive.h>

#include "engine/zuk_info.h"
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

// A reader of the gzip'd cpio payload on fp, or NULL when libarchive has no memory.
archive_reader payload_reader();

} // namespace zu::zuf

#endif
