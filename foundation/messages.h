// The command-line programs' own messages in the user's language: the catalogue "zum" (pzum
// and zuk-build), looked up beside the running program (PREFIX/share/locale for
// PREFIX/bin/zuk-build and PREFIX/sbin/pzum), so that a root program never reads a catalogue
// a caller names. Only the message category follows the user's locale: numbers, and with
// them every machine-readable output, stay as they are.
#ifndef ZUM_FOUNDATION_MESSAGES_H
#define ZUM_FOUNDATION_MESSAGES_H

#include "foundation/api.h"

/* Marks text for the catalogue where it is not yet translated (a constant's value). */
#define ZUM_N_(text) text

ZUM_BEGIN_DECLS

/* Sets the message locale from the environment and binds the catalogue; once, at start. */
ZUM_API void zum_messages_init(void);
/* The translation of msgid (a message or a printf format), or msgid itself. */
ZUM_API const char *zum_tr(const char *msgid) __attribute__((format_arg(1)));

ZUM_END_DECLS

#endif
