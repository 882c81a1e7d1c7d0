/* The ordered key/value record with repeatable keys.
 *
 * A record (ekva *) is a NULL-terminated, growable array of entry pointers. Position 0 is
 * the header "#EKVA_10:<capacity>:<mode>" with no value; entries proper follow in the order
 * added. Keys are compared without regard to ASCII case inside a record. Records, strings
 * and arrays returned as new belong to the caller (ekva_free, free, arr_free); getters
 * return pointers into the record, valid until the entry changes or the record is freed.
 * A record list (ekva **) is a NULL-terminated array of records, released by
 * ekva_list_free. */
#ifndef ZUM_FOUNDATION_EKVA_H
#define ZUM_FOUNDATION_EKVA_H

#include <stdio.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

typedef struct ekva_entry {
    char *key;
    char *value; /* NULL when absent */
} ekva_entry;

typedef ekva_entry *ekva;

/* Duplicate-key modes, for a record and for ekva_addval. */
enum {
    EKVA_APPEND = 0,  /* argument of ekva_addval only: append a further entry */
    EKVA_KEEP = 1,    /* keep the first value */
    EKVA_REPLACE = 2, /* give every entry with the key the new value */
    EKVA_DUPS = 3,    /* append a further entry */
    EKVA_DUPS_ALT = 4 /* the same as EKVA_DUPS */
};

#define EKVA_HEADER_PREFIX "#EKVA_10:"

/* New empty record (caller: ekva_free); NULL if cap < 1 or mode outside 1..4. */
ZUM_API ekva *ekva_new(int cap, int mode);
/* ekva_new(cap, EKVA_REPLACE). */
ZUM_API ekva *ekva_init(int cap);
ZUM_API void ekva_free(ekva *rec);
/* Adds or updates by mode; returns the entry count plus one, or 0 when rec is NULL or the
 * record cannot grow. Takes the record's address because growing may move it. */
ZUM_API int ekva_addval(ekva **rec, const char *key, const char *value, int mode);
ZUM_API const char *ekva_getval(ekva *rec, const char *key);
/* Value of the n-th (from 0) entry with key, or NULL. */
ZUM_API const char *ekva_getone(ekva *rec, const char *key, unsigned int n);
/* New array (caller: arr_free) of copies of every value of key; NULL if there is none. */
ZUM_API char **ekva_getvals(ekva *rec, const char *key);
/* Key of the first entry whose value equals value without regard to case, or NULL. */
ZUM_API const char *ekva_getkey(ekva *rec, const char *value);
ZUM_API int ekva_cntval(ekva *rec, const char *key);
/* Number of entries, header not counted. */
ZUM_API int ekva_nument(ekva *rec);
/* New record (caller: ekva_free) with the same header and copies of every entry. */
ZUM_API ekva *ekva_dup(ekva *rec);
/* New record (caller: ekva_free) sized to the source's entries, with its mode; NULL for a
 * record without entries or without a valid header. */
ZUM_API ekva *ekva_copy(ekva *rec);
ZUM_API int ekva_print(ekva *rec);
ZUM_API int ekva_fprint(ekva *rec, FILE *fp, int width);
/* New string (caller: free) of key=value pairs joined by sep. */
ZUM_API char *ekva2str(ekva *rec, char sep);
/* New mode-3 record (caller: ekva_free) parsed from the ekva2str form; NULL for "". */
ZUM_API ekva *str2ekva(const char *s, char sep);
/* New string (caller: free): one CSV line of the keys (keys != 0) or values. */
ZUM_API char *ekva2csv(ekva *rec, char sep, int quote_all, int keys);

ZUM_API void ekva_list_free(ekva **list);
ZUM_API ekva *ekva_list_get_ekva(ekva **list, const char *key, const char *value);
/* The record holding the n-th (from 0) entry of the whole list equal to key and value
 * (exactly), or NULL. */
ZUM_API ekva *ekva_list_get_ekva_seq(ekva **list, const char *key, const char *value,
                                     unsigned int n);
ZUM_API int ekva_list_cnt_ekva(ekva **list, const char *key, const char *value);
/* Stable ascending sort, in place, by the first value of key (byte-wise). */
ZUM_API void ekva_list_sort(ekva ***list, const char *key);
/* 1 and both numbers for "#EKVA_10:%d:%d"; 0 otherwise. */
ZUM_API int _ekva_parse_header(const char *text, int *cap, int *mode);

ZUM_END_DECLS

#endif
