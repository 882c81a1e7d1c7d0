/* Base64 of RFC 4648, standard alphabet with padding. */
#ifndef ZUM_LDIF_BASE64_H
#define ZUM_LDIF_BASE64_H

#include <stddef.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Room lutil_b64_ntop needs for n bytes, terminator included. */
#define LUTIL_BASE64_ENCODE_LEN(n) (((n) + 2) / 3 * 4 + 1)
/* Most bytes n characters of Base64 can decode to. */
#define LUTIL_BASE64_DECODE_LEN(n) (((n) + 3) / 4 * 3)

/* Encodes src into target, NUL-terminated; returns the text's length, or -1 when target is
 * too small. */
ZUM_API int lutil_b64_ntop(const unsigned char *src, size_t srclen, char *target, size_t targsize);
/* Decodes src into target (white space is skipped); returns the byte count, or -1 on a
 * character outside the alphabet, bad padding, or a target too small. */
ZUM_API int lutil_b64_pton(const char *src, unsigned char *target, size_t targsize);

ZUM_END_DECLS

#endif
