// Status lines: the front-end shows every line that begins with "pzum:" in its status bar,
// so each goes out whole and at once. Lines quote names, versions and paths from packages
// and catalogues, so each is shown escaped (foundation/display_text.h): one line, and nothing
// a terminal would obey.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/progress.h"
#include "foundation/display_text.h"
#include "foundation/messages.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

std::string format(const char *fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

// On a terminal the "pzum:" of a status line is bold, that of an error red and that of a
// warning yellow.
const char *prefix_colour(std::FILE *out, const std::string &shown) {
    if (out == stdout) return "\033[1m";
    return shown.starts_with("warning") ? "\033[1;33m" : "\033[1;31m";
}

void vline(std::FILE *out, const char *prefix, const char *fmt, va_list ap) {
    const std::string shown = zu::display_text(format(fmt, ap));
    // Whatever is pending on the other stream comes first, so merged output keeps its order.
    std::fflush(out == stdout ? stderr : stdout);
    if (*prefix && colour_on(out)) {
        std::fputs(prefix_colour(out, shown), out);
        std::fputs("pzum:\033[0m ", out);
    } else {
        std::fputs(prefix, out);
    }
    std::fputs(shown.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// The steps of the whole request: each plan counts only its own.
int request_total = 0;
int request_done = 0;

void on_step(const char *step, const char *name, int index, int total) {
    if (request_total > 0) {
        index = ++request_done;
        // A plan made again under the lock may hold a step the summary did not foresee.
        if (index > request_total) request_total = index;
        total = request_total;
    }
    status("%s %s %d/%d", step, name, index, total);
}

void on_conf_kept(const char *path, const char *beside) {
    status("kept your edited %s; the new version is %s", path, beside);
}

} // namespace

void status(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stdout, "pzum: ", zum_tr(fmt), ap);
    va_end(ap);
}

void complain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stderr, "pzum: ", zum_tr(fmt), ap);
    va_end(ap);
}

void output_line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stdout, "", fmt, ap);
    va_end(ap);
}

void count_request_steps(int total) {
    request_total = total;
    request_done = 0;
}

void report_progress() {
    zum_set_progress(on_step);
    zum_set_conf_kept(on_conf_kept);
}

} // namespace pz
