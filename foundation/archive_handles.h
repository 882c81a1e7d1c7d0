// RAII owners for libarchive readers, writers and entries.
#ifndef ZUM_FOUNDATION_ARCHIVE_HANDLES_H
#define ZUM_FOUNDATION_ARCHIVE_HANDLES_H

#include <archive.h>
#include <archive_entry.h>

#include "foundation/handles.h"

namespace zu {

using archive_reader = c_ptr<struct archive, archive_read_free>;
using archive_writer = c_ptr<struct archive, archive_write_free>;
using archive_entry_ptr = c_ptr<struct archive_entry, archive_entry_free>;

} // namespace zu

#endif
