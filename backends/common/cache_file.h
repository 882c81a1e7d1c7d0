// A backend's catalogue cache: every record of its repositories in one LDIF file inside the
// inventory (catalogue/cache.ldif), so that connecting needs neither the network nor the
// package files. Its first entry, the header, says which backend made it and from what; a
// cache whose header is another backend's is not used.
#ifndef ZUC_COMMON_CACHE_FILE_H
#define ZUC_COMMON_CACHE_FILE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backends/common/catalogue_text.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace zucbase {

// The cache file inside the cache directory.
inline constexpr const char *kCacheName = "cache.ldif";

// The cache directory: the key zuc_cache_dir, else the open inventory's catalogue/.
std::string cache_dir_of(ekva *conf);

// The header entry: its object class names the backend; attributes in order, repeatable.
struct cache_header {
    std::string object_class;
    std::vector<std::pair<std::string, std::string>> attrs;
};

enum class cache_state { read, missing, stale, unreadable };
struct cache_contents {
    cache_state state = cache_state::missing;
    zu::unique_ekva header;  // the header entry when state is read
    parsed_catalogue parsed; // its records when state is read
};

// Reads dir/cache.ldif. A header of another object_class, or none, gives stale; place
// checks and completes each record as in parse_catalogue. Messages start with "module: ".
cache_contents read_cache(log_handle *log, const char *module, const std::string &dir,
                          const char *object_class, const std::function<bool(zuk_info &)> &place);
// Replaces dir/cache.ldif by header and records, whole or not at all (written beside it,
// flushed, renamed over it); dir is created when missing. false after logging why.
bool write_cache(log_handle *log, const char *module, const std::string &dir,
                 const cache_header &header, const record_list &records);

} // namespace zucbase

#endif
