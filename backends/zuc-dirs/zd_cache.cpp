// The directory backend's catalogue cache: its header names the repositories it was made
// from, and whether only signed indexes went into it; a cache of other repositories, or
// one of unsigned indexes when signed ones are required, is not used.
#include <charconv>
#include <cstring>
#include <string>

#include <strings.h>

#include "backends/zuc-dirs/zd_internal.h"

namespace zucdirs {

namespace {

constexpr const char *kHeaderClass = "zucDirsCache";
constexpr const char *kRepositoryAttr = "zucDirsRepository";
constexpr const char *kSignedAttr = "zucDirsSignedIndexes";
constexpr const char *kVersionAttr = "zucDirsIndexVersion";

// A record of the cache names one of its repositories' files by both URIs, which agree.
bool placed(zuk_info &rec) {
    if (!rec.rel_uri || !plain_name(rec.rel_uri) || !rec.abs_uri) return false;
    const std::string_view abs = rec.abs_uri;
    const std::string tail = std::string("/") + rec.rel_uri;
    return abs.size() > tail.size() && abs.ends_with(tail);
}

} // namespace

cache_state read_cache(connection &conn) {
    zucbase::cache_contents cache =
        zucbase::read_cache(conn.log, kModule, conn.cache_dir, kHeaderClass, placed);
    if (cache.state != cache_state::read) return cache.state;
    const std::string path = conn.cache_dir + "/" + kCacheName;

    std::vector<std::string> dirs;
    for (unsigned i = 0; const char *dir = ekva_getone(cache.header.get(), kRepositoryAttr, i); ++i)
        dirs.emplace_back(dir);
    std::vector<std::string> configured;
    for (const repository &repo : conn.repos) configured.push_back(repo.dir);
    if (dirs != configured) {
        note(conn.log, LOG_LVL_INFO,
             "%s: The catalogue cache %s was made for other repositories, not used", kModule,
             path.c_str());
        return cache_state::stale;
    }
    const char *made_signed = ekva_getval(cache.header.get(), kSignedAttr);
    if (conn.signed_only && !(made_signed && !strcasecmp(made_signed, "yes"))) {
        note(conn.log, LOG_LVL_INFO,
             "%s: The catalogue cache %s was made from unsigned indexes, not used", kModule,
             path.c_str());
        return cache_state::stale;
    }
    std::vector<std::uint64_t> held;
    for (unsigned i = 0; const char *v = ekva_getone(cache.header.get(), kVersionAttr, i); ++i) {
        std::uint64_t n = 0;
        const auto [end, err] = std::from_chars(v, v + std::strlen(v), n);
        held.push_back(err == std::errc() && !*end ? n : 0);
    }
    if (held.size() == conn.repos.size()) conn.held = std::move(held);
    conn.records = std::move(cache.parsed.records);
    return cache_state::read;
}

bool write_cache(const connection &conn, const record_list &records,
                 const std::vector<std::uint64_t> &versions) {
    zucbase::cache_header header;
    header.object_class = kHeaderClass;
    for (const repository &repo : conn.repos) header.attrs.emplace_back(kRepositoryAttr, repo.dir);
    if (conn.signed_only) header.attrs.emplace_back(kSignedAttr, "yes");
    for (const std::uint64_t v : versions)
        header.attrs.emplace_back(kVersionAttr, std::to_string(v));
    return zucbase::write_cache(conn.log, kModule, conn.cache_dir, header, records);
}

} // namespace zucdirs
