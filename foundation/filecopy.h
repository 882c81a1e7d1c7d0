/* Whole-file copies with permission handling.
 * mode: 1 copies the source's permission bits, above 1 is the permission bits to set,
 * 0 or less leaves them as created. */
#ifndef ZUM_FOUNDATION_FILECOPY_H
#define ZUM_FOUNDATION_FILECOPY_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Copies src over dst; returns the bytes copied or -1. The last two arguments have no
 * effect. */
ZUM_API long file_copy(const char *dst, const char *src, int mode, int unused1, int unused2);
/* Replaces dst by a copy of src, first saving a regular dst to backup (when not NULL);
 * returns the bytes copied or -1, with the reason on standard error. */
ZUM_API long file_copy_back(const char *dst, const char *src, const char *backup, int mode);

ZUM_END_DECLS

#endif
