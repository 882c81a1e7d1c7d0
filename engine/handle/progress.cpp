// The one progress reporter of the process, and the one receiver of kept configuration files.
#include "engine/progress.h"

namespace {
zum_progress_fn reporter = nullptr;
zum_conf_kept_fn conf_kept_reporter = nullptr;
} // namespace

extern "C" {

void zum_set_progress(zum_progress_fn fn) {
    reporter = fn;
}

void zum_progress(const char *step, const char *name, int index, int total) {
    if (reporter && step && name) reporter(step, name, index, total);
}

void zum_set_conf_kept(zum_conf_kept_fn fn) {
    conf_kept_reporter = fn;
}

void zum_conf_kept(const char *path, const char *beside) {
    if (conf_kept_reporter && path && beside) conf_kept_reporter(path, beside);
}

} // extern "C"
