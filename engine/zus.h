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

/* A certificate store keeps a signer's certificate as "<certstore>/<subject hash>.crt"; the
 * certificates of further subjects with the same hash are "<hash>.0.crt", "<hash>.1.crt" and
 * so on, without gaps, at most this many numbered ones. */
enum { ZUS_STORE_NUMBERED = 100 };

/* Checks the signature sig (sig_len bytes) by the signer named subj (one-line subject form)
 * over fp's data from its current position to its end. The signer's certificate is the
 * first of the store's candidates for the subject's hash whose subject is exactly subj,
 * whose key usage (when it has one) allows digital signatures or non-repudiation, whose
 * extended key usage (when it has one) names code signing or any purpose, and which is
 * valid now; the others are passed over. Returns ZUS_VERIFIED, ZUS_UNCHECKED (internal
 * failure, also for a NULL h or fp), ZUS_UNTRUSTED (also for a NULL subj), ZUS_INVALID,
 * ZUS_CERT_EXPIRED or ZUS_CERT_NOT_YET_VALID (when no candidate fits: the validity code of
 * the first certificate of subj that is out of its time, else ZUS_UNTRUSTED); never
 * ZUS_MISSING. fp stays open and the caller's, left at its end once the data has been
 * read. */
ZUM_API int zus_fverify_rsa(zum_handle *h, const char *subj, const unsigned char *sig,
                            uint32_t sig_len, FILE *fp);
/* The same check with an RSA signature over SHA-256 of the data: same certificate lookup,
 * validity checks and results. */
ZUM_API int zus_fverify_rsa_sha256(zum_handle *h, const char *subj, const unsigned char *sig,
                                   uint32_t sig_len, FILE *fp);

/* The signature status of a package file whose description zui names a signer and carries
 * at least one signature, fp standing at the payload's first byte. The SHA-256 signature is
 * checked when there is one (as zus_fverify_rsa_sha256 does, logging in the words of the
 * package check), the SHA-1 one only in a package without it (zus_fverify_rsa); when h
 * requires SHA-256 signatures such a package is ZUS_UNTRUSTED without a check. fp is left
 * as the check leaves it. */
ZUM_API int zus_fverify_package(zum_handle *h, const zuk_info *zui, FILE *fp);

ZUM_END_DECLS

#endif
