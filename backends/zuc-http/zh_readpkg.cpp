// Fetching one package file into the caller's stream, mirror after mirror, until one gives
// exactly the file the catalogue lists. What a failed mirror wrote is cut off again.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <sys/types.h>
#include <unistd.h>

#include "backends/common/note.h"
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

using zucbase::note;

class stream_sink : public body_sink {
  public:
    stream_sink(FILE *out, package_check &check) : out_(out), check_(check) {}
    bool take(const char *data, std::size_t len) override {
        if (!check_.add(data, len)) {
            why = check_.too_long();
            return false;
        }
        if (std::fwrite(data, 1, len, out_) != len) {
            why = std::string("cannot write the package file: ") + std::strerror(errno);
            local = true;
            return false;
        }
        return true;
    }

  private:
    FILE *out_;
    package_check &check_;
};

// Puts the stream back where it was before the attempt; false when it cannot be.
bool rewind_to(FILE *out, off_t start, std::int64_t written) {
    if (start < 0) return written == 0;
    if (std::fflush(out) != 0) return false;
    if (::ftruncate(fileno(out), start) != 0) return false;
    std::clearerr(out);
    return fseeko(out, start, SEEK_SET) == 0;
}

} // namespace

int64_t read_package(connection &conn, const zuk_info &zui, FILE *out) {
    const char *name = zuk_puname(&zui);
    if (const std::string bad = unfetchable(zui); !bad.empty()) {
        note(conn.log, LOG_LVL_ERROR, "zuc-http: %s cannot be fetched: %s", name, bad.c_str());
        return -1;
    }
    if (conn.set.mirrors.empty()) {
        note(conn.log, LOG_LVL_ERROR, "zuc-http: No mirrors configured (zuc_urls)");
        return -1;
    }
    // A stream that cannot seek (a pipe) can still be written, but not taken back.
    const off_t start = ftello(out);
    package_check check(zui);
    for (const mirror &m : conn.set.mirrors) {
        check.reset();
        stream_sink sink(out, check);
        request_options opt;
        opt.max_size = zui.file_size;
        transfer t;
        t.easy = conn.easy.get();
        std::string why;
        if (!prepare(t, conn.set, m, zui.rel_uri, sink, opt))
            why = printable(t.error);
        else
            why = outcome(t, curl_easy_perform(t.easy));
        if (why.empty()) why = check.verdict();
        if (why.empty() && std::fflush(out) != 0) {
            why = std::string("cannot write the package file: ") + std::strerror(errno);
            sink.local = true;
        }
        if (why.empty()) {
            note(conn.log, LOG_LVL_DEBUG, "zuc-http: %" PRId64 " bytes of %s from %s",
                 check.bytes(), name, t.shown.c_str());
            return check.bytes();
        }
        note(conn.log, LOG_LVL_WARNING, "zuc-http: %s: %s", t.shown.c_str(), why.c_str());
        if (!rewind_to(out, start, check.bytes())) {
            note(conn.log, LOG_LVL_ERROR,
                 "zuc-http: The stream for %s cannot be taken back to where it was, giving up",
                 name);
            return -1;
        }
        // Our own trouble (a full disk) is no reason to ask the next mirror.
        if (sink.local) {
            note(conn.log, LOG_LVL_ERROR, "zuc-http: %s could not be written", name);
            return -1;
        }
    }
    note(conn.log, LOG_LVL_ERROR, "zuc-http: %s could not be fetched from any mirror", name);
    return -1;
}

} // namespace zuchttp
