// The HTTP catalogue backend's entry points. The catalogue is a set of mirrors, each serving
// a repository (catalogue.ldif, its signature and the package files) below a base URL; the
// records of the last good index are kept in a cache inside the inventory, which connecting
// reads without touching the network.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "backends/common/note.h"
#include "backends/common/search.h"
#include "backends/zuc-http/zh_internal.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"

// C linkage leaves the entry points' names unmangled, so they can be looked up by name in the
// loaded module; default visibility keeps them exported even when the rest is built hidden.
#define ZUC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zuchttp;
using zucbase::note;

// Does not check for null: each entry point tests its handle before calling this.
connection &conn_of(void *conn) {
    return *static_cast<connection *>(conn);
}

// The records in conn again after zuc_take_all gave them away; false when out of memory.
bool records_back(connection &conn) {
    if (!conn.handed_over) return true;
    return zu::c_boundary(
        false,
        [&] {
            load_cache(conn);
            // Cleared only once load_cache has returned. If that throws, the flag stays set and
            // the next call tries the reading again instead of searching a half-filled catalogue.
            conn.handed_over = false;
            return true;
        },
        [&] { note(conn.log, LOG_LVL_ERROR, "zuc-http: Out of memory while connecting"); });
}

} // namespace

ZUC_EXPORT void *zuc_connect(ekva *conf, log_handle *log) {
    return zu::c_boundary(
        nullptr,
        [&]() -> void * {
            if (!conf) {
                note(log, LOG_LVL_ERROR, "zuc-http: No configuration to connect with");
                return nullptr;
            }
            if (!curl_ready()) {
                note(log, LOG_LVL_ERROR, "zuc-http: libcurl cannot be initialised");
                return nullptr;
            }
            // Owned here until the release at the end, so an exception from any step in between
            // frees the connection and its curl handle.
            auto conn = std::make_unique<connection>();
            conn->log = log;
            conn->set = read_settings(conf, log);
            conn->easy.reset(curl_easy_init());
            // curl_easy_init reports failure by a null handle; thrown as bad_alloc, it takes the
            // same way out as a failed allocation.
            if (!conn->easy) throw std::bad_alloc();
            load_cache(*conn);
            note(log, LOG_LVL_DEBUG, "zuc-http: %zu packages in the catalogue",
                 conn->records.size());
            // From here the caller owns the connection and gives it back through zuc_release.
            return conn.release();
        },
        [&] { note(log, LOG_LVL_ERROR, "zuc-http: Out of memory while connecting"); });
}

ZUC_EXPORT int zuc_refresh(void *handle) {
    if (!handle) return -1;
    connection &conn = conn_of(handle);
    return zu::c_boundary(
        -1, [&] { return refresh(conn); },
        [&] {
            note(conn.log, LOG_LVL_ERROR, "zuc-http: Out of memory while refreshing the catalogue");
        });
}

ZUC_EXPORT int zuc_findpkg(void *handle, const char *name, const char *variant, const char *version,
                           int five, ekva *attrs, zuk_info ***result) {
    if (!result) return 0;
    *result = nullptr;
    // *result is already null here, so a missing handle looks to the caller like a search that
    // found nothing: 0 and no list.
    if (!handle) return 0;
    connection &conn = conn_of(handle);
    if (!records_back(conn)) return 0;
    return zucbase::find_records(conn.log, kModule, conn.records, name, variant, version, five,
                                 attrs, result);
}

ZUC_EXPORT int zuc_take_all(void *handle, zuk_info ***result) {
    if (!result) return 0;
    *result = nullptr;
    if (!handle) return 0;
    connection &conn = conn_of(handle);
    // A second call in a row must read the cache again first, as the first one emptied
    // conn.records.
    if (!records_back(conn)) return 0;
    const int n = zucbase::take_records(conn.log, kModule, conn.records, result);
    // Nothing taken, nothing to read again.
    if (n > 0) conn.handed_over = true;
    return n;
}

ZUC_EXPORT int64_t zuc_readpkg(void *handle, const zuk_info *zui, FILE *out) {
    if (!handle) return -1;
    connection &conn = conn_of(handle);
    // Tested after the handle, since the message needs the connection's log.
    if (!zui || !out) {
        note(conn.log, LOG_LVL_ERROR, "zuc-http: No package or no stream to read into");
        return -1;
    }
    return zu::c_boundary(
        -1, [&] { return read_package(conn, *zui, out); },
        [&] {
            note(conn.log, LOG_LVL_ERROR, "zuc-http: Out of memory while fetching %s",
                 zuk_puname(zui));
        });
}

ZUC_EXPORT int zuc_prefetch_watch(void *handle, zuc_fetch *items, size_t n, int parallel,
                                  zuc_fetch_progress_fn progress, zuc_fetch_bytes_fn bytes,
                                  void *data) {
    // Comes before the test of items, so an empty request succeeds even with a null array.
    if (n == 0) return 0;
    if (!items) return static_cast<int>(n);
    // Every item counts as failed until its status is set to 0. This must precede the early return
    // and the prefetch, as the count at the end relies on it for items never reached.
    for (size_t i = 0; i < n; ++i) items[i].status = -1;
    if (!handle) return static_cast<int>(n);
    connection &conn = conn_of(handle);
    int failed = 0;
    if (zu::c_boundary_void(
            [&] { failed = prefetch(conn, items, n, parallel, progress, bytes, data); }))
        return failed;
    note(conn.log, LOG_LVL_ERROR, "zuc-http: Out of memory while fetching package files");
    failed = 0;
    // The prefetch was cut short, so its own count is lost and the statuses are counted instead:
    // of 5 items with 3 at status 0, the result is 2.
    for (size_t i = 0; i < n; ++i)
        if (items[i].status != 0) ++failed;
    return failed;
}

ZUC_EXPORT int zuc_prefetch(void *handle, zuc_fetch *items, size_t n, int parallel,
                            zuc_fetch_progress_fn progress, void *data) {
    // The same fetch without a callback for bytes.
    return zuc_prefetch_watch(handle, items, n, parallel, progress, nullptr, data);
}

ZUC_EXPORT void zuc_release(void *handle) {
    // The destructor does the work at the end of the scope; a null handle is a no-op. The handle
    // must not be used afterwards.
    std::unique_ptr<connection> owned(static_cast<connection *>(handle));
}
