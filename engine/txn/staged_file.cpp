// Whether a package file already in the stage area is the one the catalogue describes.
#include <cstring>

#include <sys/stat.h>

#include "engine/inventory.h"
#include "foundation/sha1.h"

extern "C" int zum_stage_have_zuk(const char *path, const zuk_info *zui) {
    if (!path || !zui || !zui->file_hash || zui->file_size == 0) return 0;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The size is checked first: it is cheap, and a partly fetched file fails it.
    if (static_cast<int64_t>(st.st_size) != zui->file_size) return 0;
    char hex[SHA1_HEX_SIZE];
    if (!sha1_file(path, SHA1_FMT_HEX, hex)) return 0;
    return std::strcmp(hex, zui->file_hash) == 0 ? 1 : 0;
}
