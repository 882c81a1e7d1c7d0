// The transfer layer: one GET of a mirror's file set up on a libcurl handle, its body handed
// to a sink, and the outcome told in words. Every request gets the same guards: http and
// https only (https only from an https mirror), a bounded number of redirects, no proxy but
// the configured one, and an end to a server that stops sending.
#include <algorithm>
#include <cstring>
#include <string>

#include "backends/zuc-http/zh_internal.h"
#include "foundation/c_boundary.h"

namespace zuchttp {

namespace {

bool curl_initialised = false;

// The module may be unloaded and loaded again; libcurl's global state goes with it.
__attribute__((destructor)) void curl_done() {
    if (curl_initialised) curl_global_cleanup();
    curl_initialised = false;
}

std::size_t on_body(char *data, std::size_t size, std::size_t nmemb, void *user) {
    transfer &t = *static_cast<transfer *>(user);
    const std::size_t len = size * nmemb;
    if (!t.checked) {
        // Bodies of redirects are skipped by libcurl, so the first byte is the final answer's.
        t.checked = true;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
        if (t.status != 200) {
            t.refused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (len == 0) return 0;
    t.last_data = std::chrono::steady_clock::now();
    t.window_bytes += static_cast<std::int64_t>(len);
    return t.sink->take(data, len) ? len : CURL_WRITEFUNC_ERROR;
}

// libcurl's low-speed check averages over several seconds, so a body that stops after a burst
// would run on past the timeout; this counts from the last bytes that came.
// A trickle of bytes resets that, so a rate over a window and a deadline bound the rest.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    transfer &t = *static_cast<transfer *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (now - t.start >= std::chrono::seconds(t.deadline)) {
        t.overdue = true;
        return 1;
    }
    if (now - t.last_data >= std::chrono::seconds(t.timeout)) {
        t.stalled = true;
        return 1;
    }
    if (t.min_rate > 0 && now - t.window_start >= std::chrono::seconds(t.min_rate_window)) {
        if (t.window_bytes < static_cast<std::int64_t>(t.min_rate) * t.min_rate_window) {
            t.too_slow = true;
            return 1;
        }
        t.window_start = now;
        t.window_bytes = 0;
    }
    return 0;
}

template <typename T> bool set(CURL *easy, CURLoption opt, T value) {
    return curl_easy_setopt(easy, opt, value) == CURLE_OK;
}

bool add_header(transfer &t, const std::string &line) {
    curl_slist *more = curl_slist_append(t.headers.get(), line.c_str());
    if (!more) return false;
    (void)t.headers.release();
    t.headers.reset(more);
    return true;
}

std::string timed_out(const transfer &t) {
    // A connection has a local port, a reused one too; one never made has none.
    long local_port = 0;
    curl_easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &local_port);
    const std::string secs = std::to_string(t.timeout);
    if (local_port == 0) return "no connection within " + secs + " seconds, giving up";
    return "no data for " + secs + " seconds, giving up";
}

std::string redirect_refused(const transfer &t) {
    long redirects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    char *target = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
    if (!target) curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &target);
    const std::string where = target ? printable(target) : "an unknown place";
    if (redirects == 0 && (!target || t.url == target))
        return "the URL's scheme is not allowed (" + printable(t.error) + ")";
    return "redirected to " + where + ", a scheme that is not allowed here, refused";
}

} // namespace

bool curl_ready() {
    if (!curl_initialised) curl_initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return curl_initialised;
}

bool byte_buffer::append(const char *data, std::size_t len) {
    if (len > room_ - size_) {
        const std::size_t room = std::max(size_ + len, room_ * 2);
        char *grown = static_cast<char *>(std::realloc(data_, room));
        if (!grown) return false;
        data_ = grown;
        room_ = room;
    }
    std::memcpy(data_ + size_, data, len);
    size_ += len;
    return true;
}

bool memory_sink::take(const char *data, std::size_t len) {
    if (static_cast<std::int64_t>(text.size() + len) > limit_) {
        why = std::string(what_) + " larger than " + std::to_string(limit_) + " bytes, refused";
        return false;
    }
    if (!text.append(data, len)) {
        why = std::string("no memory for the ") + what_;
        local = true;
        return false;
    }
    return true;
}

bool prepare(transfer &t, const settings &s, const mirror &m, std::string_view name,
             body_sink &sink, const request_options &opt) {
    CURL *e = t.easy;
    curl_easy_reset(e);
    t.url = file_url(m, name);
    t.shown = shown_url(m, name);
    t.sink = &sink;
    t.timeout = s.timeout;
    t.max_size = opt.max_size;
    t.status = 0;
    t.checked = false;
    t.refused = false;
    t.stalled = false;
    t.too_slow = false;
    t.overdue = false;
    t.min_rate = s.min_rate;
    t.min_rate_window = s.min_rate_window;
    t.deadline = s.deadline;
    t.start = t.last_data = t.window_start = std::chrono::steady_clock::now();
    t.window_bytes = 0;
    t.error[0] = '\0';
    t.headers.reset();
    // From an https mirror nothing may continue in the clear.
    const char *protocols = m.https ? "https" : "http,https";
    bool ok = set(e, CURLOPT_ERRORBUFFER, t.error) && set(e, CURLOPT_URL, t.url.c_str()) &&
              set(e, CURLOPT_WRITEFUNCTION, on_body) && set(e, CURLOPT_WRITEDATA, &t) &&
              set(e, CURLOPT_NOSIGNAL, 1L) && set(e, CURLOPT_USERAGENT, "zuc-http") &&
              set(e, CURLOPT_PROTOCOLS_STR, protocols) &&
              set(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) &&
              set(e, CURLOPT_FOLLOWLOCATION, 1L) && set(e, CURLOPT_MAXREDIRS, kMaxRedirects) &&
              set(e, CURLOPT_CONNECTTIMEOUT, s.timeout) && set(e, CURLOPT_LOW_SPEED_LIMIT, 1L) &&
              set(e, CURLOPT_LOW_SPEED_TIME, s.timeout) && set(e, CURLOPT_NOPROGRESS, 0L) &&
              set(e, CURLOPT_XFERINFOFUNCTION, on_progress) && set(e, CURLOPT_XFERINFODATA, &t) &&
              // An empty proxy turns off the proxy variables of the environment as well.
              set(e, CURLOPT_PROXY, s.proxy.c_str());
    if (ok && !s.proxy.empty()) ok = set(e, CURLOPT_NOPROXY, "");
    if (ok && !s.cainfo.empty())
        ok = set(e, CURLOPT_CAINFO, s.cainfo.c_str()) &&
             set(e, CURLOPT_PROXY_CAINFO, s.cainfo.c_str());
    if (ok && opt.decode) ok = set(e, CURLOPT_ACCEPT_ENCODING, "");
    if (ok && opt.max_size >= 0)
        ok = set(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.max_size));
    t.allow_304 = !opt.if_none_match.empty() || !opt.if_modified_since.empty();
    if (ok && !opt.if_none_match.empty()) ok = add_header(t, "If-None-Match: " + opt.if_none_match);
    if (ok && !opt.if_modified_since.empty())
        ok = add_header(t, "If-Modified-Since: " + opt.if_modified_since);
    if (ok && t.headers) ok = set(e, CURLOPT_HTTPHEADER, t.headers.get());
    if (!ok && !t.error[0]) std::snprintf(t.error, sizeof t.error, "cannot set up the request");
    return ok;
}

std::string outcome(transfer &t, CURLcode result) {
    if (t.refused) return "HTTP " + std::to_string(t.status);
    if (t.stalled) return timed_out(t);
    if (t.overdue)
        return "not done within " + std::to_string(t.deadline) +
               " seconds (zuc_deadline), giving up";
    if (t.too_slow)
        return "less than " + std::to_string(t.min_rate) + " bytes a second over " +
               std::to_string(t.min_rate_window) + " seconds (zuc_min_rate), giving up";
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        t.status = code;
        if (code == 200 || (code == 304 && t.allow_304)) return "";
        return "HTTP " + std::to_string(code);
    }
    if (result == CURLE_WRITE_ERROR && !t.sink->why.empty()) return t.sink->why;
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return timed_out(t);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return redirect_refused(t);
    case CURLE_TOO_MANY_REDIRECTS:
        return "more than " + std::to_string(kMaxRedirects) + " redirects, giving up";
    case CURLE_FILESIZE_EXCEEDED:
        return "too long: more than " + std::to_string(t.max_size) + " bytes";
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "cannot connect (" + printable(t.error) + ")";
    default:
        return printable(t.error[0] ? t.error : curl_easy_strerror(result));
    }
}

std::string kept_header(CURL *easy, const char *name) {
    curl_header *h = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h || !h->value)
        return "";
    return usable_validator(h->value) ? h->value : "";
}

} // namespace zuchttp
