// Inside the directory catalogue backend: the connection, its repositories and records,
// and the pieces the entry points are built from. Nothing here leaves the module.
#ifndef ZUC_DIRS_ZD_INTERNAL_H
#define ZUC_DIRS_ZD_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backends/common/cache_file.h"
#include "backends/common/catalogue_text.h"
#include "backends/common/files.h"
#include "backends/common/note.h"
#include "engine/zuk_info.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace zucdirs {

using zucbase::cache_state;
using zucbase::kCacheName;
using zucbase::note;
using zucbase::plain_name;
using zucbase::read_whole;
using zucbase::record_list;

// The name every message of the module starts with.
inline constexpr const char *kModule = "zuc-dirs";
// Name of a repository's index, as zuk-build writes it.
inline constexpr const char *kIndexName = "catalogue.ldif";

struct repository {
    std::string dir;  // as configured
    std::string real; // its resolved path; "" when it cannot be resolved
};

struct connection {
    log_handle *log = nullptr; // NULL: the process log, if any
    std::vector<repository> repos;
    std::string cache_dir;
    // Whether only indexes signed by a trusted signer are believed (zuc_require_signed_index).
    bool signed_only = false;
    record_list records;
    // The versions of the signed indexes the cache was made from, one per repository (0 for
    // an index without one); empty when the cache holds none.
    std::vector<std::uint64_t> held;
};

// The non-empty pieces of a colon-separated directory list, in order.
std::vector<std::string> split_dirs(std::string_view list);
// The resolved path of dir, or "" with errno set.
std::string resolve(const std::string &dir);

// The records of a repository's index text: each with a plain relative URI, its absolute
// URI set to that file in the repository.
record_list read_index(log_handle *log, const repository &repo, const std::string &path,
                       const std::string &text);
// Whether the index text of repo is signed by a trusted, valid certificate, as its
// signature file beside it says, has not expired, and is not older than version held;
// version gets its version (0 for none). A refusal is warned about, naming the reason.
bool index_verified(const connection &conn, const repository &repo, const std::string &text,
                    std::uint64_t held, std::uint64_t &version);
// Warns that repo is left out of a catalogue that takes signed indexes only, and why.
void refuse(const connection &conn, const repository &repo, const std::string &why);

// The records of a scan of the package files directly in repo (regular files *.zuk, by
// name), or of the files an index lists, checked against what lies on disk. A file whose
// size differs from what the index says is read again from its own header, except from a
// signed index (signed_index), whose records are the only ones believed: it is dropped.
record_list scan_repository(log_handle *log, const repository &repo, bool &readable);
record_list check_listed(log_handle *log, const repository &repo, record_list listed,
                         bool signed_index);

// Reads the cache of conn's repositories into conn.records.
cache_state read_cache(connection &conn);
// Replaces the cache by the records, whole or not at all, noting the versions of the signed
// indexes they came from (one per repository, or none); false after logging why.
bool write_cache(const connection &conn, const record_list &records,
                 const std::vector<std::uint64_t> &versions);

} // namespace zucdirs

#endif
