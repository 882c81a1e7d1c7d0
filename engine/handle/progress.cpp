// The one progress reporter of the process.
#include "engine/progress.h"

namespace {
zum_progress_fn reporter = nullptr;
} // namespace

extern "C" {

void zum_set_progress(zum_progress_fn fn) {
    reporter = fn;
}

void zum_progress(const char *step, const char *name, int index, int total) {
    if (reporter && step && name) reporter(step, name, index, total);
}

} // extern "C"
