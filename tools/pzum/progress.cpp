// Status lines: the front-end shows every line that begins with "pzum:" in its status bar,
// so each goes out whole and at once.
#include <cstdarg>
#include <cstdio>

#include "engine/progress.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

void vline(std::FILE *out, const char *fmt, va_list ap) {
    // Whatever is pending on the other stream comes first, so merged output keeps its order.
    std::fflush(out == stdout ? stderr : stdout);
    std::fputs("pzum: ", out);
    std::vfprintf(out, fmt, ap);
    std::fputc('\n', out);
    std::fflush(out);
}

void on_step(const char *step, const char *name, int index, int total) {
    status("%s %s %d/%d", step, name, index, total);
}

} // namespace

void status(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stdout, fmt, ap);
    va_end(ap);
}

void complain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stderr, fmt, ap);
    va_end(ap);
}

void report_progress() {
    zum_set_progress(on_step);
}

} // namespace pz
