// The backend's settings from the system configuration: the mirrors, the time a silent
// server is given, the proxy, the CA bundle, the signature policy and the index limit.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "backends/common/cache_file.h"
#include "backends/common/index_signature.h"
#include "backends/common/note.h"
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

using zucbase::note;

struct url_free {
    void operator()(CURLU *u) const noexcept { curl_url_cleanup(u); }
};
// Strings handed out by curl_url_get belong to libcurl's allocator, so they go back through
// curl_free.
struct curl_str_free {
    void operator()(char *p) const noexcept { curl_free(p); }
};

// Space counts as unprintable here. Bytes above 127 fail whether char is signed (negative, so
// below space) or unsigned (above '~'). Empty text passes.
bool printable_ascii(std::string_view text) {
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// Why text cannot be a mirror's base URL, or "" when it can; https tells its scheme.
std::string refusal(const std::string &text, bool &https) {
    if (!printable_ascii(text)) return "it holds characters a URL cannot hold";
    std::unique_ptr<CURLU, url_free> url(curl_url());
    if (!url) throw std::bad_alloc();
    // Without flags libcurl guesses no scheme, so a bare "host/dir" is refused here.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return "it is not a URL";
    char *raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK || !raw)
        return "it is not a URL";
    std::unique_ptr<char, curl_str_free> scheme(raw);
    if (std::strcmp(scheme.get(), "http") != 0 && std::strcmp(scheme.get(), "https") != 0)
        return "only http:// and https:// mirrors are used";
    // Set only once the scheme is accepted; on the earlier returns the caller's value stays as it
    // was.
    https = std::strcmp(scheme.get(), "https") == 0;
    // File names are appended to the base, which a query or fragment would swallow.
    for (CURLUPart part : {CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
        raw = nullptr;
        // Success means that the URL has this part, and the string returned must be freed before
        // refusing.
        if (curl_url_get(url.get(), part, &raw, 0) == CURLUE_OK) {
            curl_free(raw);
            return "a mirror's URL has no query or fragment";
        }
    }
    return "";
}

// The URL without the user name and password of its authority part.
std::string without_userinfo(const std::string &url) {
    const std::size_t start = url.find("://");
    if (start == std::string::npos) return url;
    const std::size_t from = start + 3;
    const std::size_t end = url.find('/', from);
    const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < from) return url;
    return url.substr(0, from) + url.substr(at + 1);
}

// Splits the list at white space and keeps the configured order, which matters because
// place_record builds absolute URIs from the first mirror. A refused entry is skipped with a
// warning and the rest still count; a null list acts as an empty one.
std::vector<mirror> read_mirrors(const char *list, log_handle *log) {
    std::vector<mirror> out;
    const std::string_view all = list ? list : "";
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t start = all.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos) break;
        std::size_t end = all.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = all.size();
        // Moved on before the entry is judged, so that skipping it cannot loop on the same text.
        pos = end;
        std::string text(all.substr(start, end - start));
        mirror m;
        const std::string why = refusal(text, m.https);
        if (!why.empty()) {
            note(log, LOG_LVL_WARNING, "zuc-http: Mirror %s skipped: %s", printable(text).c_str(),
                 why.c_str());
            continue;
        }
        while (text.size() > 1 && text.back() == '/' && !text.ends_with("://")) text.pop_back();
        m.base = std::move(text);
        // Taken from m.base, since text has just been moved from.
        m.shown = without_userinfo(m.base);
        out.push_back(std::move(m));
    }
    if (out.empty()) note(log, LOG_LVL_WARNING, "zuc-http: No mirrors configured (zuc_urls)");
    return out;
}

// A whole decimal number from lo to hi, or false.
bool read_number(const char *text, long long lo, long long hi, long long &out) {
    // strtoll itself would take a sign or skip a leading space, so these are turned away first.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // errno catches overflow, and *end catches trailing text: "30s" stops at the 's' and is
    // refused. out is written only on success.
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A whole number setting from lo to hi; a value out of that is warned about and fallback used.
long number_setting(ekva *conf, const char *key, long lo, long hi, long fallback, const char *what,
                    log_handle *log) {
    const char *t = ekva_getval(conf, key);
    long long n = 0;
    if (!t) return fallback;
    if (read_number(t, lo, hi, n)) return static_cast<long>(n);
    note(log, LOG_LVL_WARNING, "zuc-http: %s %s is not %s from %ld to %ld, %ld is used", key,
         printable(t).c_str(), what, lo, hi, fallback);
    return fallback;
}

// Unset, empty and unusable values all come back as "", which for the proxy means none and for the
// CA bundle libcurl's own.
std::string text_setting(ekva *conf, const char *key, log_handle *log) {
    const char *v = ekva_getval(conf, key);
    if (!v || !*v) return "";
    if (!printable_ascii(v)) {
        note(log, LOG_LVL_WARNING, "zuc-http: %s holds characters it cannot hold, not used", key);
        return "";
    }
    return v;
}

} // namespace

settings read_settings(ekva *conf, log_handle *log) {
    settings set;
    set.mirrors = read_mirrors(ekva_getval(conf, "zuc_urls"), log);

    long long n = 0;
    if (const char *t = ekva_getval(conf, "zuc_timeout"); t) {
        if (read_number(t, 1, kMaxTimeout, n))
            set.timeout = static_cast<long>(n);
        else
            note(log, LOG_LVL_WARNING,
                 "zuc-http: zuc_timeout %s is not a number of seconds from 1 to %ld, %ld is used",
                 printable(t).c_str(), kMaxTimeout, kDefaultTimeout);
    }
    set.min_rate = number_setting(conf, "zuc_min_rate", 0, INT32_MAX, kDefaultMinRate,
                                  "a number of bytes a second", log);
    set.min_rate_window = number_setting(conf, "zuc_min_rate_window", 1, kMaxTimeout,
                                         kDefaultMinRateWindow, "a number of seconds", log);
    set.deadline = number_setting(conf, "zuc_deadline", 1, kMaxDeadline, kDefaultDeadline,
                                  "a number of seconds", log);
    if (const char *t = ekva_getval(conf, "zuc_max_index_size"); t) {
        if (read_number(t, 1, INT64_MAX, n))
            set.max_index_size = n;
        else
            note(log, LOG_LVL_WARNING,
                 "zuc-http: zuc_max_index_size %s is not a number of bytes, %" PRId64 " is used",
                 printable(t).c_str(), kDefaultMaxIndexSize);
    }
    set.proxy = text_setting(conf, "zuc_proxy", log);
    set.cainfo = text_setting(conf, "zuc_cainfo", log);
    set.require_signed = zucbase::require_signed_index(conf, true);
    set.cache_dir = zucbase::cache_dir_of(conf);
    return set;
}

} // namespace zuchttp
