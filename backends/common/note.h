// The log line of a catalogue backend: a formatted message at a level, to the log the engine
// handed over, or to the process log when it handed none.
#ifndef ZUC_COMMON_NOTE_H
#define ZUC_COMMON_NOTE_H

#include "foundation/log.h"

namespace zucbase {

void note(log_handle *log, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

} // namespace zucbase

#endif
