/* Certificate helpers of the signature check: the one-line subject parser, ASN.1 time
 * conversion, and the OpenSSL error stream the parser writes to. */
#ifndef ZUM_ENGINE_OSSLUTIL_H
#define ZUM_ENGINE_OSSLUTIL_H

#include <time.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Process-wide stream on standard error; NULL until bio_err_open creates it. It is kept for
 * the life of the process. */
ZUM_API extern BIO *bio_err;
/* Creates bio_err when it does not exist yet and returns it (NULL only when it cannot be
 * made). Safe to call from several threads. */
ZUM_API BIO *bio_err_open(void);

/* New name (caller: X509_NAME_free) from a one-line subject "/type=value/...", with values
 * of string type chtype (MBSTRING_ASC for the check); with multirdn set an unescaped '+'
 * joins the next element to the same RDN. NULL on a malformed text, with the reason on
 * bio_err; a NULL text gives NULL. */
ZUM_API X509_NAME *x509_str2subj(const char *subject, int chtype, int multirdn);
/* Seconds since the epoch of a UTCTime or GeneralizedTime (taken as UTC; fraction and zone
 * suffix ignored); 0 for NULL, a text shorter than 12 characters, or one that is not
 * digits where the fields are. */
ZUM_API time_t asn1_utc_time(const ASN1_TIME *t);
/* Current offset of local time from UTC in seconds (local minus UTC). */
ZUM_API long utc_offset(void);

ZUM_END_DECLS

#endif
