/* Checking RSA signatures against the engine's certificate store: a package payload's over
 * SHA-1, a catalogue index's over SHA-256. The result is one of the signature status codes
 * ZUS_* of engine/zuk_info.h. */
#ifndef ZUM_ENGINE_ZUS_H
#define ZUM_ENGINE_ZUS_H

#include <stdint.h>
#include <stdio.h>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Checks the signature sig (sig_len bytes) by the signer named subj (one-line subject form)
 * over fp's data from its current position to its end, with the certificate
 * "<certstore>/<subject hash>.crt" of h. Returns ZUS_VERIFIED, ZUS_UNCHECKED (internal
 * failure, also for a NULL h or fp), ZUS_UNTRUSTED (also for a NULL subj), ZUS_INVALID,
 * ZUS_CERT_EXPIRED or ZUS_CERT_NOT_YET_VALID; never ZUS_MISSING. fp stays open and the
 * caller's, left at its end once the data has been read. */
ZUM_API int zus_fverify_rsa(zum_handle *h, const char *subj, const unsigned char *sig,
                            uint32_t sig_len, FILE *fp);
/* The same check with an RSA signature over SHA-256 of the data: same certificate lookup,
 * validity checks and results. */
ZUM_API int zus_fverify_rsa_sha256(zum_handle *h, const char *subj, const unsigned char *sig,
                                   uint32_t sig_len, FILE *fp);

ZUM_END_DECLS

#endif
