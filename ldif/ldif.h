/* LDIF text (RFC 2849 dialect) to ekva records and back. Binary attributes live in records
 * under "<name>;binary" with a Base64 value. Every string, buffer, entry text and record
 * returned here is new and belongs to the caller (free, ekva_free, ekva_list_free). */
#ifndef ZUM_LDIF_LDIF_H
#define ZUM_LDIF_LDIF_H

#include <stddef.h>
#include <stdio.h>

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* ldif_write and ldif_fwrite modes. */
enum {
    LDIF_PLAIN = 0, /* a byte >= 0x80 forces Base64 */
    LDIF_BINARY = 1,
    LDIF_UTF8 = 2 /* plain only printable UTF-8 (no control characters), else Base64 */
};

/* Longest physical line written, line feed not counted. */
#define LDIF_LINE_MAX 77

/* Parses one logical line at pos (len <= 0: measured). Returns the next line's position
 * (the end of the text after the last line), or NULL when nothing is left, for empty
 * text, or when Base64 cannot be decoded. *name and *value are new (caller: free both;
 * both NULL when the result is NULL); a binary value has *vlen bytes and *binary set. */
ZUM_API const char *ldif_parse(const char *pos, long len, char **name, char **value, size_t *vlen,
                               int *binary);
/* Next entry as new unfolded text (caller: free) in *entry, with its length; returns the
 * position after it, or NULL for empty text. *entry is NULL when no entry was found. */
ZUM_API const char *ldif_get_entry(const char *pos, long len, char **entry, long *entry_len);
/* Next entry of a stream as new text (caller: free), or NULL. */
ZUM_API char *ldif_fget_entry(FILE *fp);
/* New mode-3 record (caller: ekva_free) of the entry's lines, or NULL. */
ZUM_API ekva *ldif2ekva(const char *entry, long len);
/* Appends a record per entry of text to *list (start it NULL), keeping only records whose
 * objectClass is objclass (or that have none) when objclass is set; returns how many. */
ZUM_API int ldif2ekva_list(ekva ***list, const char *text, const char *objclass);
ZUM_API int ldif_entry_count_attr(const char *entry, long len, const char *name);
/* Length of the n-th (from 1) value of name, stored new in *value (caller: free); 0 and
 * NULL when there is no such line. */
ZUM_API long ldif_entry_get_attr(const char *entry, long len, const char *name, char **value,
                                 int n);
/* Appends one attribute line (a lone line feed for no name) to buf, growing it, and adds
 * the characters written to *len; returns the buffer (it may have moved; caller: free) or
 * NULL on failure, which leaves buf and *len as they were. vlen counts the bytes of a
 * mode-1 value. */
ZUM_API char *ldif_write(char *buf, size_t *len, const char *name, const char *value, size_t vlen,
                         int mode);
/* Writes one attribute line to fp; returns the characters written, 0 on failure. */
ZUM_API size_t ldif_fwrite(FILE *fp, const char *name, const char *value, size_t vlen, int mode);
/* File references (":< file://path" and "name;binary: path") take a value from a local file.
 * Package records come from packages and catalogues, whose text must never pull the
 * machine's files into a record, so references are off unless a caller that trusts its text
 * turns them on; while off they read as an unreadable file does, as empty values. Returns the
 * previous setting. */
ZUM_API int ldif_set_file_refs(int allow);
/* 1 when a logical line of text (len <= 0: measured) takes its value from a local file
 * (":<", or a ";binary" name with one colon), else 0; comment lines do not count. */
ZUM_API int ldif_refers_to_files(const char *text, long len);
/* New text (caller: free): the record as one entry, dn first, no closing empty line. */
ZUM_API char *ekva2ldif(ekva *rec);

ZUM_END_DECLS

#endif
