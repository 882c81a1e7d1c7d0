// The backends' log line.
#include "backends/common/note.h"

#include <cstdarg>
#include <cstdio>

namespace zucbase {

// Formats into the handle's own msg buffer, cutting longer text to fit; without log and llog
// nothing is written.
void note(log_handle *log, int level, const char *fmt, ...) {
    log_handle *h = log ? log : llog;
    if (!h) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(h->msg, sizeof h->msg, fmt, ap);
    va_end(ap);
    log_write(h, level, nullptr);
}

} // namespace zucbase
