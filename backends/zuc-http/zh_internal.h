// Inside the HTTP catalogue backend: the connection, its mirrors and settings, and the
// pieces the entry points are built from. Nothing here leaves the module.
#ifndef ZUC_HTTP_ZH_INTERNAL_H
#define ZUC_HTTP_ZH_INTERNAL_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "backends/common/catalogue_text.h"
#include "engine/zuc.h"
#include "engine/zuk_info.h"
#include "foundation/crypto_handles.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace zuchttp {

using zucbase::record_list;

inline constexpr const char *kModule = "zuc-http";
// Names of the index and its signature below a mirror's base URL.
inline constexpr const char *kIndexName = "catalogue.ldif";
inline constexpr std::int64_t kMaxSignatureSize = 64 * 1024;
inline constexpr long kDefaultTimeout = 30;
inline constexpr long kMaxTimeout = 3600;
inline constexpr std::int64_t kDefaultMaxIndexSize = std::int64_t{512} * 1024 * 1024;
inline constexpr long kMaxRedirects = 5;
// A transfer slower than kDefaultMinRate bytes a second over kDefaultMinRateWindow seconds,
// or longer than kDefaultDeadline seconds in all, is given up.
inline constexpr long kDefaultMinRate = 1024;
inline constexpr long kDefaultMinRateWindow = 30;
inline constexpr long kDefaultDeadline = 3600;
inline constexpr long kMaxDeadline = 7 * 24 * 3600;

struct mirror {
    std::string base;  // as configured, without trailing slashes: requests go to base + "/" + name
    std::string shown; // the same without user name or password, for messages
    bool https = false;
};

// What the system configuration asks of the backend.
struct settings {
    std::vector<mirror> mirrors;
    long timeout = kDefaultTimeout;
    long min_rate = kDefaultMinRate; // 0: no minimum
    long min_rate_window = kDefaultMinRateWindow;
    long deadline = kDefaultDeadline;
    std::string proxy;  // "" for no proxy at all
    std::string cainfo; // "" for libcurl's own CA bundle
    bool require_signed = true;
    std::int64_t max_index_size = kDefaultMaxIndexSize;
    std::string cache_dir;
};

// The mirrors, settings and cache of zuc_connect's configuration; logs what it had to skip.
settings read_settings(ekva *conf, log_handle *log);
// The base URLs in configuration order, without credentials, as the cache header records them.
std::vector<std::string> mirror_bases(const settings &set);

struct easy_free {
    void operator()(CURL *c) const noexcept { curl_easy_cleanup(c); }
};
using easy_ptr = std::unique_ptr<CURL, easy_free>;

struct connection {
    log_handle *log = nullptr; // NULL: the process log, if any
    settings set;
    record_list records;
    // Whether the cache on disk was made for these mirrors, and the validators it holds.
    bool cache_current = false;
    std::string etag;
    std::string last_modified;
    // The version and expiry (0: never) of the signed index the cache holds; 0 for none.
    std::uint64_t held_version = 0;
    std::int64_t held_expires = 0;
    easy_ptr easy; // kept between sequential transfers so connections are reused
    // The records went to the engine's catalogue cache (zuc_take_all): read them again from
    // the cache before anything asks for them.
    bool handed_over = false;
};

// The file name with every byte but the unreserved ones percent-encoded.
std::string url_escape(std::string_view name);
// URL of a file below a mirror, and the form of it shown in messages.
std::string file_url(const mirror &m, std::string_view name);
std::string shown_url(const mirror &m, std::string_view name);
// Text that came from the network, with anything but printable ASCII replaced, cut to limit.
std::string printable(std::string_view text, std::size_t limit = 300);
// Whether an ETag or Last-Modified value may be kept and sent back: printable ASCII only.
bool usable_validator(std::string_view value);

// The catalogue records of the cache for these mirrors into conn (none when it is another
// backend's or other mirrors'), with the validators of the index it was made from.
void load_cache(connection &conn);
// Replaces the cache with records made from the mirrors' index; false after logging why.
// What the cache records of the index it was made from.
struct index_origin {
    std::string etag;
    std::string last_modified;
    std::uint64_t version = 0; // of a verified index; 0 for none
    std::int64_t expires = 0;  // likewise, 0 for never
};
bool store_cache(const connection &conn, const record_list &records, const index_origin &origin);
// Whether rel names a file of its own below a mirror, and then sets rec.abs_uri to it on
// the first mirror; false for a record that cannot be fetched.
bool place_record(const settings &set, zuk_info &rec);

// Where the body of a response goes. take returns false to stop the transfer, after setting
// why; local marks a failure of ours (a full disk) rather than the mirror's.
class body_sink {
  public:
    virtual ~body_sink() = default;
    virtual bool take(const char *data, std::size_t len) = 0;
    std::string why;
    bool local = false;
};

// Keeps a body in memory, up to a limit.
// Bytes gathered with realloc: a large block grows by remapping its pages, without the copy
// of a std::string's growth, during which the old and the new text are both held (an index
// body near its limit would take half as much again, or twice it).
class byte_buffer {
  public:
    byte_buffer() = default;
    ~byte_buffer() { std::free(data_); }
    byte_buffer(byte_buffer &&o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
          room_(std::exchange(o.room_, 0)) {}
    byte_buffer &operator=(byte_buffer &&o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            room_ = std::exchange(o.room_, 0);
        }
        return *this;
    }
    byte_buffer(const byte_buffer &) = delete;
    byte_buffer &operator=(const byte_buffer &) = delete;
    // false when there is no memory for it; what was there stays.
    bool append(const char *data, std::size_t len);
    std::size_t size() const { return size_; }
    operator std::string_view() const { return {data_ ? data_ : "", size_}; }

  private:
    char *data_ = nullptr;
    std::size_t size_ = 0, room_ = 0;
};

class memory_sink : public body_sink {
  public:
    memory_sink(std::int64_t limit, const char *what) : limit_(limit), what_(what) {}
    bool take(const char *data, std::size_t len) override;
    byte_buffer text;

  private:
    std::int64_t limit_;
    const char *what_;
};

// One GET: the easy handle set up for url, the headers and the outcome.
struct transfer {
    transfer() = default;
    transfer(const transfer &) = delete;
    transfer &operator=(const transfer &) = delete;
    // The handle may outlive the transfer; it must not keep pointing into it.
    ~transfer() {
        if (easy) curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    }
    CURL *easy = nullptr;
    std::string url;   // requested
    std::string shown; // for messages
    body_sink *sink = nullptr;
    bool allow_304 = false;
    long timeout = kDefaultTimeout;
    std::int64_t max_size = -1; // the longest body taken, -1 for no limit of its own
    long status = 0;            // the final response's status, once known
    bool checked = false;       // the status was looked at when the body began
    bool refused = false;       // the status was refused before the body was taken
    bool stalled = false;       // given up on: nothing came for timeout seconds
    bool too_slow = false;      // given up on: less than min_rate over a window
    bool overdue = false;       // given up on: the deadline passed
    long min_rate = 0, min_rate_window = 0, deadline = 0;
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point last_data{}; // the start, or the last body bytes
    std::chrono::steady_clock::time_point window_start{};
    std::int64_t window_bytes = 0; // body bytes since window_start
    char error[CURL_ERROR_SIZE] = {};
    zu::c_ptr<curl_slist, curl_slist_free_all> headers;
};

struct request_options {
    bool decode = false;        // ask for a compressed body and decode it
    std::int64_t max_size = -1; // refuse a response longer than this, by its header
    std::string if_none_match;  // conditional request, when not empty
    std::string if_modified_since;
};

// Sets up t.easy (reset first) for a GET of file name below m, writing into sink. false
// when libcurl refuses an option (out of memory, a protocol it lacks), with t.error set.
bool prepare(transfer &t, const settings &set, const mirror &m, std::string_view name,
             body_sink &sink, const request_options &opt);
// After the transfer ended with result: "" when the response is a whole 200 (or an allowed
// 304), else the reason, such as "HTTP 404" or "no data for 5 seconds, giving up".
std::string outcome(transfer &t, CURLcode result);
// A response header's value of the last response, when it is one that may be kept.
std::string kept_header(CURL *easy, const char *name);

// Counts and hashes a package body as it streams, refusing it as soon as it is too long.
class package_check {
  public:
    explicit package_check(const zuk_info &zui);
    void reset();
    // false when the body is now longer than the package file.
    bool add(const char *data, std::size_t len);
    // "" when the body is complete and its SHA-1 is the one listed, else what is wrong.
    std::string verdict();
    std::int64_t bytes() const { return bytes_; }
    std::string too_long() const;

  private:
    const zuk_info &zui_;
    zu::md_ctx_ptr md_;
    std::int64_t bytes_ = 0;
};
// Why a record cannot be fetched at all (no file name, size or hash), or "".
std::string unfetchable(const zuk_info &zui);

// The entry points' bodies.
int refresh(connection &conn);
int64_t read_package(connection &conn, const zuk_info &zui, FILE *out);
int prefetch(connection &conn, zuc_fetch *items, std::size_t n, int parallel,
             zuc_fetch_progress_fn progress, zuc_fetch_bytes_fn bytes, void *data);

// Initialises libcurl once for the life of the module; false when it cannot.
bool curl_ready();

} // namespace zuchttp

#endif
