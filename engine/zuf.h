/* Package files (*.zuk): a six-byte magic ("EZUM10" or "EZUM20"), the description's size
 * as five bytes of decimal text, the description (LDIF, one package record), then the
 * signed payload, a gzip-compressed cpio archive of the forks data/ conf/ info/ init/ dump/
 * and their hash lists in hash/. Messages go to the process log (llog) when it is open. */
#ifndef ZUM_ENGINE_ZUF_H
#define ZUM_ENGINE_ZUF_H

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

#define ZUF_MAGIC_V1 "EZUM10"
#define ZUF_MAGIC_V2 "EZUM20"
#define ZUF_MAGIC_LEN 6
#define ZUF_SIZE_LEN 5
/* Offset of the description: magic and size field. */
#define ZUF_HEADER_LEN (ZUF_MAGIC_LEN + ZUF_SIZE_LEN)
/* The longest description, what the five digits of the size field can say. */
#define ZUF_DESC_MAX 99999

/* New package record (caller: zuk_info_free) of the file at path, with its relative and
 * absolute URI, size and SHA-1; or NULL when the header cannot be read. With verify set
 * and an engine handle the payload's signature is checked and the result kept in
 * sig_status (a failed check still gives the record); otherwise sig_status stays 0. */
ZUM_API zuk_info *zum_zuf_info(zum_handle *h, const char *path, int verify);
/* New string array (caller: arr_free) of the absolute paths the package installs (its
 * data/ entries without "data"), or NULL when it has none or cannot be read, when an
 * entry's name holds control characters, or when the payload goes past the handle's
 * limits of expanded size and entries. */
ZUM_API char **zum_zuf_index(zum_handle *h, const char *path);
/* Unpacks the payload into the directory dir, after checking its signature when verify is
 * set. Entries with an absolute path, a ".." component or a path through a symbolic link,
 * device nodes, FIFOs, sockets, hard links to anything but a file already unpacked by
 * this call, and entries whose name or link target holds control characters are refused;
 * ownership is never restored and set-user-ID and set-group-ID bits are cleared. The
 * unpacking stops, and fails, once the payload expands past the handle's limit of bytes
 * or of entries (the defaults above without a handle). The working directory is changed
 * for the call and restored on every path. 0 when every entry was unpacked, else -1. */
ZUM_API int zum_zuf_extract(zum_handle *h, const char *path, const char *dir, int verify);

/* The longest changelog a package carries. */
#define ZUF_CHANGELOG_MAX (1024 * 1024)
/* The changelog (info/changelog.txt) of the package file at path, read after its signature
 * has been checked, without unpacking anything: 1 with *text (caller: free; terminated) and
 * *len set, 0 when the package has none, -1 when the file cannot be read, its signature does
 * not hold, or its changelog is not a regular file or longer than ZUF_CHANGELOG_MAX (the
 * reason logged). */
ZUM_API int zum_zuf_changelog(zum_handle *h, const char *path, char **text, size_t *len);

ZUM_END_DECLS

#endif
