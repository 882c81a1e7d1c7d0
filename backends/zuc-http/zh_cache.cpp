// The local catalogue cache of the HTTP backend: the records of the last index a mirror
// gave, with a header naming the mirrors and the validators (ETag, Last-Modified) of that
// index, so that connecting needs no network and a refresh can ask "changed since?".
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "backends/common/cache_file.h"
#include "backends/common/note.h"
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

using zucbase::note;

constexpr const char *kHeaderClass = "zucHttpCache";
constexpr const char *kMirrorAttr = "zucHttpMirror";
constexpr const char *kETagAttr = "zucHttpETag";
constexpr const char *kLastModifiedAttr = "zucHttpLastModified";
constexpr const char *kVersionAttr = "zucHttpIndexVersion";
constexpr const char *kExpiresAttr = "zucHttpIndexExpires";

std::vector<std::string> header_mirrors(ekva *header) {
    std::vector<std::string> out;
    for (unsigned i = 0; const char *m = ekva_getone(header, kMirrorAttr, i); ++i)
        out.emplace_back(m);
    return out;
}

std::string header_value(ekva *header, const char *attr) {
    const char *v = ekva_getval(header, attr);
    return v && usable_validator(v) ? v : "";
}

template <typename T> T header_number(ekva *header, const char *attr) {
    const char *v = ekva_getval(header, attr);
    T out = 0;
    if (!v || !*v) return 0;
    const auto [end, err] = std::from_chars(v, v + std::strlen(v), out);
    return err == std::errc() && !*end ? out : 0;
}

} // namespace

bool place_record(const settings &set, zuk_info &rec) {
    // The index names a file below the mirror's base, with what it must be when it arrives;
    // anything else would lead elsewhere or could not be checked.
    if (set.mirrors.empty() || !unfetchable(rec).empty()) return false;
    // Shown without credentials: the record is displayed, and fetching uses rel_uri.
    char *abs = strdup(shown_url(set.mirrors.front(), rec.rel_uri).c_str());
    if (!abs) throw std::bad_alloc();
    std::free(rec.abs_uri);
    rec.abs_uri = abs;
    return true;
}

std::vector<std::string> mirror_bases(const settings &set) {
    // Credentials of a mirror stay out of the cache, which other users may read.
    std::vector<std::string> out;
    for (const mirror &m : set.mirrors) out.push_back(m.shown);
    return out;
}

void load_cache(connection &conn) {
    conn.records.clear();
    conn.cache_current = false;
    conn.etag.clear();
    conn.last_modified.clear();
    conn.held_version = 0;
    conn.held_expires = 0;
    zucbase::cache_contents got =
        zucbase::read_cache(conn.log, kModule, conn.set.cache_dir, kHeaderClass,
                            [&](zuk_info &rec) { return place_record(conn.set, rec); });
    if (got.state != zucbase::cache_state::read) return;
    if (header_mirrors(got.header.get()) != mirror_bases(conn.set)) {
        note(conn.log, LOG_LVL_INFO,
             "zuc-http: The catalogue cache in %s was made for other mirrors, not used",
             conn.set.cache_dir.c_str());
        return;
    }
    conn.cache_current = true;
    conn.etag = header_value(got.header.get(), kETagAttr);
    conn.last_modified = header_value(got.header.get(), kLastModifiedAttr);
    conn.held_version = header_number<std::uint64_t>(got.header.get(), kVersionAttr);
    conn.held_expires = header_number<std::int64_t>(got.header.get(), kExpiresAttr);
    conn.records = std::move(got.parsed.records);
}

bool store_cache(const connection &conn, const record_list &records, const index_origin &origin) {
    zucbase::cache_header header;
    header.object_class = kHeaderClass;
    for (std::string &m : mirror_bases(conn.set)) header.attrs.emplace_back(kMirrorAttr, m);
    if (!origin.etag.empty()) header.attrs.emplace_back(kETagAttr, origin.etag);
    if (!origin.last_modified.empty())
        header.attrs.emplace_back(kLastModifiedAttr, origin.last_modified);
    if (origin.version) header.attrs.emplace_back(kVersionAttr, std::to_string(origin.version));
    if (origin.expires) header.attrs.emplace_back(kExpiresAttr, std::to_string(origin.expires));
    return zucbase::write_cache(conn.log, kModule, conn.set.cache_dir, header, records);
}

} // namespace zuchttp
