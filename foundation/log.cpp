// The process log: one handle whose masks route each message to a file, syslog and stderr.
#include "foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include <syslog.h>

#include "foundation/display_text.h"
#include "foundation/handles.h"

namespace {

// Filters messages by level bits and sends each one to the sinks whose mask shares a bit with its
// level. log_init builds the handle and sets ready last, once path and masks are settled;
// log_write then tests the three masks in turn. The log file stays open only during set-up:
// afterwards write_file reopens it by path for each message and falls back to syslog when that
// fails. zlog formats into the one msg buffer of llog, so a message must be written out before the
// next is formatted.
constexpr int kAllLevels = 15;
constexpr int kDefaultMask = LOG_LVL_ERROR | LOG_LVL_WARNING | LOG_LVL_INFO;

// Indexed by the level value itself, so only single bits have a real name.
constexpr const char *kLevelNames[] = {"ALL", "ERROR", "WARNING", "", "INFO", "", "", "", "DEBUG"};
constexpr int kLevelCount = static_cast<int>(sizeof kLevelNames / sizeof kLevelNames[0]);

// A combined level such as 3 gets an empty name, and so does a value outside 0 to 8, which would
// index past the table.
const char *level_name(const log_handle *h, int level) {
    if (!h->level_names || level < 0 || level >= kLevelCount) return "";
    return h->level_names[level];
}

struct timestamp {
    char text[80];
};

timestamp now_stamp() {
    // Zeroed first, so a failed localtime_r yields an empty string.
    timestamp ts{};
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return ts;
    std::snprintf(ts.text, sizeof ts.text, "%4d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return ts;
}

// A mask without any of the four level bits falls back to the default.
bool pick_mask(int given, int &mask) {
    // Bits outside the four levels are dropped: 18 keeps only 2, while 16 leaves nothing and
    // selects the default, 7. The result tells log_init which of its two notes to write.
    int bits = given & kAllLevels;
    if (bits == 0) {
        mask = kDefaultMask;
        return false;
    }
    mask = bits;
    return true;
}

// Syslog levels above 7 are taken 8 lower before the common rule applies.
bool pick_syslog_mask(int given, int &mask) {
    // 12 becomes 4 and 15 becomes 7; 8 becomes 0 and so selects the default.
    return pick_mask(given > 7 ? given - 8 : given, mask);
}

void store_path(log_handle *h, const char *path) {
    std::snprintf(h->path, sizeof h->path, "%s", path);
}

// Opens the named file for appending after the checks both set-up paths share; on failure
// the reason is on stderr and nullptr comes back.
zu::unique_file open_named(const char *file) {
    // At most 1999 bytes pass, which leaves room for the terminator when log_file_new stores the
    // name in path.
    if (std::strlen(file) >= LOG_PATH_SIZE) {
        std::fputs("log file specified too long\n. Logging disabled.\n", stderr);
        return nullptr;
    }
    zu::unique_file f(std::fopen(file, "a"));
    if (!f) std::fprintf(stderr, "Unable to open file: %s\n. Logging disabled.", file);
    return f;
}

// The message buffer may have been filled without a terminator; never read past it.
int msg_length(const log_handle *h, const char *m) {
    // Only the handle's own buffer has a known size; another pointer gives -1, and the stderr
    // branch of log_write then relies on its terminator.
    if (m == h->msg) return static_cast<int>(strnlen(m, LOG_MSG_SIZE));
    return -1;
}

void write_syslog(const char *name, const char *m, int len) {
    // A length of -1 must not reach the format as it is, because a negative precision means no
    // limit.
    int cut = (len >= 0 && len < LOG_LINE_MAX) ? len : LOG_LINE_MAX;
    syslog(LOG_NOTICE, "[%s] %.*s\n", name, cut, m);
}

void write_file(const log_handle *h, const char *name, const char *m, int len) {
    int cut = (len >= 0 && len < LOG_LINE_MAX) ? len : LOG_LINE_MAX;
    if (h->ready == 1) {
        zu::unique_file f(std::fopen(h->path, "a"));
        if (f) {
            std::fprintf(f.get(), "%s [%s] %.*s\n", now_stamp().text, name, cut, m);
            std::fflush(f.get());
            return;
        }
    }
    // Reached when the handle is not ready or the file cannot be opened; the message then goes to
    // syslog even if syslog_mask leaves its level out.
    write_syslog(name, m, len);
}

} // namespace

log_handle *log_init(const char *file, int file_mask, int syslog_mask, int stderr_mask,
                     const char *ident) {
    timestamp ts = now_stamp();
    zu::malloc_ptr<log_handle> h(static_cast<log_handle *>(std::calloc(1, sizeof(log_handle))));
    if (!h) return nullptr;
    h->file_mask = h->syslog_mask = h->stderr_mask = kDefaultMask;
    h->file_on = 1;
    h->level_names = kLevelNames;

    zu::unique_file f;
    if (!file || !*file) {
        h->file_on = 0;
    } else {
        f = open_named(file);
        if (f) {
            // realpath needs an existing file, so it runs after open_named has created it. An
            // absolute path keeps later reopens independent of the working directory.
            zu::unique_str abs(realpath(file, nullptr));
            if (abs) {
                store_path(h.get(), abs.get());
            } else {
                std::fprintf(stderr, "Unable to get path of %s\n. Logging disabled.", file);
                f.reset();
            }
        }
        if (!f) h->file_on = 0;
    }

    if (h->file_on) {
        if (pick_mask(file_mask, h->file_mask))
            std::fprintf(f.get(), "%s [INIT] Setting log level %d\n", ts.text, h->file_mask);
        else
            std::fprintf(f.get(), "%s [INIT] Setting default log level %d\n", ts.text,
                         h->file_mask);
    }
    // Done outside the file check because this mask is needed even with file logging off; only the
    // note needs f.
    bool given = pick_syslog_mask(syslog_mask, h->syslog_mask);
    if (h->file_on) {
        if (given)
            std::fprintf(f.get(), "%s [INIT] Setting syslog level %d\n", ts.text, h->syslog_mask);
        else
            std::fprintf(f.get(), "%s [INIT] Setting default syslog level %d\n", ts.text,
                         h->syslog_mask);
    }
    pick_mask(stderr_mask, h->stderr_mask);

    f.reset();
    h->ready = 1;
    if (ident) {
        // syslog keeps the ident pointer, so the handle owns a copy for its whole life.
        h->ident = strdup(ident);
        if (h->ident) openlog(h->ident, LOG_PID, LOG_USER);
    }
    return h.release();
}

namespace {
log_stderr_filter_fn stderr_filter = nullptr;
void *stderr_filter_data = nullptr;
} // namespace

void log_set_stderr_filter(log_stderr_filter_fn fn, void *data) {
    stderr_filter = fn;
    stderr_filter_data = data;
}

int log_write(log_handle *h, int level, const char *msg) {
    if (!h) return -1;
    const char *m = msg ? msg : h->msg;
    int len = msg_length(h, m);
    const char *name = level_name(h, level);

    if (h->file_on && (h->file_mask & level)) write_file(h, name, m, len);
    if (h->syslog_mask & level) write_syslog(name, m, len);
    if (h->stderr_mask & level) {
        // Messages quote packages and catalogues; some names in them are escaped already.
        const std::string_view text =
            len >= 0 ? std::string_view(m, static_cast<size_t>(len)) : std::string_view(m);
        if (!stderr_filter || stderr_filter(stderr_filter_data, level, std::string(text).c_str()))
            std::fprintf(stderr, "%s\n", zu::display_message(text).c_str());
    }
    return 0;
}

int log_file_new(log_handle *h, const char *file) {
    if (!h) return -1;
    h->file_on = 1;
    if (!file || !*file) {
        std::fputs("No log file specified\n.Logging disabled.\n", stderr);
        h->file_on = 0;
        return 0;
    }
    // Opened only as a test: the temporary closes the file at once, and write_file later reopens
    // it by the stored path.
    if (!open_named(file)) {
        h->file_on = 0;
        return 0;
    }
    store_path(h, file);
    return 1;
}

int log_level_new(log_handle *h, int file_mask, int syslog_mask, int stderr_mask) {
    if (!h) return -1;
    h->file_on = 1;
    pick_mask(file_mask, h->file_mask);
    pick_syslog_mask(syslog_mask, h->syslog_mask);
    pick_mask(stderr_mask, h->stderr_mask);
    return 0;
}

void log_free(log_handle *h) {
    if (!h) return;
    if (h->ident) {
        // Must precede the free, since syslog still holds the ident pointer.
        closelog();
        std::free(h->ident);
    }
    // Makes later zlog calls return early instead of using the freed handle.
    if (llog == h) llog = nullptr;
    std::free(h);
}

void zlog(int level, const char *fmt, ...) {
    if (!llog) return;
    // The message buffer is shared: a front-end may read its catalogue on a second thread.
    static std::mutex shared_buffer;
    const std::lock_guard<std::mutex> hold(shared_buffer);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(llog->msg, LOG_MSG_SIZE, fmt, ap);
    va_end(ap);
    log_write(llog, level, nullptr);
}
