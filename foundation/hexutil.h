/* Hexadecimal text to bytes and back. */
#ifndef ZUM_FOUNDATION_HEXUTIL_H
#define ZUM_FOUNDATION_HEXUTIL_H

#include <stddef.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* New string (caller: free) of 2 x len uppercase digits; NULL for no bytes or len 0. */
ZUM_API char *bin2hex(const unsigned char *bytes, size_t len);
/* 1 and the digit's value in *out for 0-9, A-F, a-f; 0 otherwise or for a NULL out. */
ZUM_API int hexchr2bin(char c, unsigned char *out);
/* Decodes hex into a new buffer stored in *out (caller: free, also when 0 is returned after
 * allocation); returns the number of bytes, 0 for NULL, empty, odd-length or bad text. */
ZUM_API int hexs2bin(const char *hex, unsigned char **out);

ZUM_END_DECLS

#endif
