/* NULL-terminated string arrays and one-line CSV encoding. Every array returned here is
 * allocated with malloc (the array and each string separately) and released with arr_free. */
#ifndef ZUM_FOUNDATION_STRLIST_H
#define ZUM_FOUNDATION_STRLIST_H

#include <stdio.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Most pieces str2arr and csv2arr put into one array; further pieces are dropped. */
#define ARR_MAX_PIECES 1000

/* Number of strings; 0 for NULL or an empty array. */
ZUM_API int arr_count(char *const *arr);
/* 1 if a string equals s byte-wise, else 0. */
ZUM_API int in_array(char *const *arr, const char *s);
/* Index of the first string equal to s, -1 if none. */
ZUM_API int pos_array(char *const *arr, const char *s);
/* New deep copy (caller: arr_free); NULL gives NULL. */
ZUM_API char **arr_copy(char *const *arr);
/* Appends copies of tail's strings; returns the (possibly moved) array, which replaces the
 * caller's pointer. The tail stays the caller's. */
ZUM_API char **arr_tail(char **arr, char *const *tail);
/* New string of the strings joined by sep (caller: free); NULL gives NULL. */
ZUM_API char *arr2str(char *const *arr, char sep);
/* New array of the non-empty pieces between separators, or NULL when there is none. */
ZUM_API char **str2arr(const char *s, char sep);
/* Releases every string and the array; NULL is ignored. */
ZUM_API void arr_free(char **arr);

/* New string (caller: free): one CSV field, quoted when forced or when it holds sep. */
ZUM_API char *csv_quote(const char *s, char sep, int quote_all);
/* New string (caller: free): the fields quoted and joined by sep, no line end. */
ZUM_API char *arr2csv(char *const *arr, char sep, int quote_all);
/* New array of the fields of the next line of fp (caller: arr_free), or NULL at the end or
 * on an empty line. */
ZUM_API char **fgetcsv(FILE *fp, char sep, int skip_bom);
/* The same splitting as str2arr: quotes have no meaning here. */
ZUM_API char **csv2arr(const char *s, char sep);

ZUM_END_DECLS

#endif
