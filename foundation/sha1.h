/* SHA-1 digests of memory and files, on OpenSSL's libcrypto. */
#ifndef ZUM_FOUNDATION_SHA1_H
#define ZUM_FOUNDATION_SHA1_H

#include <stdint.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

#define SHA1_DIGEST_LENGTH 20
/* Room for the hexadecimal form: 40 digits and the terminating NUL. */
#define SHA1_HEX_SIZE 41
/* Format character asking for the hexadecimal form; anything else gives the binary form. */
#define SHA1_FMT_HEX 'x'

/* The digest state. SHA1Init acquires it and SHA1Final releases it, so every SHA1Init must
 * be matched by one SHA1Final. */
typedef struct SHA1_CTX {
    void *md;
} SHA1_CTX;

ZUM_API void SHA1Init(SHA1_CTX *ctx);
ZUM_API void SHA1Update(SHA1_CTX *ctx, const unsigned char *data, uint32_t len);
ZUM_API void SHA1Final(unsigned char digest[SHA1_DIGEST_LENGTH], SHA1_CTX *ctx);

/* Digest of the whole file into out (41 bytes for 'x', else 20); returns out, or NULL when
 * the file cannot be opened (out untouched). */
ZUM_API char *sha1_file(const char *path, int fmt, char *out);
/* Digest of len bytes into out; returns out. */
ZUM_API char *sha1_data(const void *data, unsigned int len, int fmt, char *out);

ZUM_END_DECLS

#endif
