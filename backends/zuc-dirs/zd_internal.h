// Inside the directory catalogue backend: the connection, its repositories and records,
// and the pieces the entry points are built from. Nothing here leaves the module.
#ifndef ZUC_DIRS_ZD_INTERNAL_H
#define ZUC_DIRS_ZD_INTERNAL_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zuk_info.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace zucdirs {

// Name of a repository's index, as zuk-build writes it.
inline constexpr const char *kIndexName = "catalogue.ldif";
// The cache file inside the cache directory.
inline constexpr const char *kCacheName = "cache.ldif";

struct repository {
    std::string dir;  // as configured
    std::string real; // its resolved path; "" when it cannot be resolved
};

using record_list = std::vector<zu::unique_zui>;

struct connection {
    log_handle *log = nullptr; // NULL: the process log, if any
    std::vector<repository> repos;
    std::string cache_dir;
    record_list records;
};

// Formats a message and writes it at level to log (or the process log when log is NULL).
void note(log_handle *log, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// The non-empty pieces of a colon-separated directory list, in order.
std::vector<std::string> split_dirs(std::string_view list);
// Whether name is a plain file name inside its directory: not empty, no '/', not "." or "..".
bool plain_name(std::string_view name);
// The resolved path of dir, or "" with errno set.
std::string resolve(const std::string &dir);
// The whole file at path into out; false with errno set.
bool read_whole(const std::string &path, std::string &out);

// Calls each(entry, length) for every entry of an LDIF text in order. An entry cut off by
// the end of the text (no empty line after it) is not passed on.
struct walk_result {
    bool complete = true;  // false when the last entry was cut off
    std::size_t stray = 0; // pieces of text between entries that hold no entry
};
walk_result for_each_entry(std::string_view text,
                           const std::function<void(const char *, long)> &each);

// The catalogue records of an LDIF text (label names it in messages). Each record that
// parses is handed to place, which completes its URIs or rejects it (false). Entries that
// do not parse, rejected ones and a cut-off last entry are counted and logged once.
record_list parse_catalogue(log_handle *log, const std::string &label, std::string_view text,
                            const std::function<bool(zuk_info &)> &place);
// The records of a repository's index text: each with a plain relative URI, its absolute
// URI set to that file in the repository.
record_list read_index(log_handle *log, const repository &repo, const std::string &path,
                       const std::string &text);

// The records of a scan of the package files directly in repo (regular files *.zuk, by
// name), or of the files an index lists, checked against what lies on disk.
record_list scan_repository(log_handle *log, const repository &repo, bool &readable);
record_list check_listed(log_handle *log, const repository &repo, record_list listed);

// The cache directory: the key zuc_cache_dir, else the open inventory's catalogue/.
std::string cache_dir_of(ekva *conf);
enum class cache_state { read, missing, stale, unreadable };
// Reads the cache of conn's repositories into conn.records.
cache_state read_cache(connection &conn);
// Replaces the cache by the records, whole or not at all; false after logging why.
bool write_cache(const connection &conn, const record_list &records);

} // namespace zucdirs

#endif
