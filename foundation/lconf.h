/* key=value configuration files, and two line/file readers of the same family. Messages go
 * to standard error: the log is not open yet when configuration is read. */
#ifndef ZUM_FOUNDATION_LCONF_H
#define ZUM_FOUNDATION_LCONF_H

#include <stdio.h>

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* How deep include lines may nest before the reader stops following them; an include of a
 * file that is already being read (a cycle) is refused at any depth. */
#define LCONF_MAX_INCLUDE_DEPTH 16

/* lconf_read_ext with mode 2 (a later setting replaces an earlier one). */
ZUM_API ekva *lconf_read(ekva *rec, const char *path);
/* lconf_read_ext with mode 3 (every setting stays). */
ZUM_API ekva *lconf_read_dups(ekva *rec, const char *path);
/* Reads path's settings into rec, or into a new record (caller: ekva_free) when rec is
 * NULL; returns the record, which may have moved. On failure rec comes back unchanged. */
ZUM_API ekva *lconf_read_ext(ekva *rec, const char *path, int mode);
/* Rewrites path with rec's values for the keys it holds; 0 or -1. */
ZUM_API int lconf_replace(const char *path, ekva *rec, int keep_prev);
/* Splits one setting line; key and value must each hold strlen(line) + 1 bytes. */
ZUM_API void _split_line(const char *line, char *key, char *value);
ZUM_API void _clean_key(char *s);
ZUM_API void _clean_val(char *s);
/* New array (caller: arr_free) of the blank-separated words of the next line, or NULL. */
ZUM_API char **fgets_words(FILE *fp);
/* New buffer (caller: free) of the whole file, with 10 spare bytes after it and no
 * terminator; *len gets its size. NULL and *len 0 on failure. */
ZUM_API char *_read_file(const char *path, unsigned int *len);

ZUM_END_DECLS

#endif
