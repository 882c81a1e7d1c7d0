// The directory catalogue backend's entry points. The catalogue is one or more local
// directories of package files, each with an index (catalogue.ldif, perhaps signed); the
// records of them all are kept in a cache inside the inventory, which connecting reads.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/common/index_signature.h"
#include "backends/common/search.h"
#include "backends/zuc-dirs/zd_internal.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"

#define ZUC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zucdirs;

connection &conn_of(void *conn) {
    return *static_cast<connection *>(conn);
}

void append(record_list &to, record_list from) {
    to.reserve(to.size() + from.size());
    for (zu::unique_zui &rec : from) to.push_back(std::move(rec));
}

// Where only verified indexes count, a repository whose index cannot be read is refused:
// a scan of its files could not be verified.
void refuse_unread_index(const connection &conn, const repository &repo, const std::string &index,
                         int err) {
    refuse(conn, repo,
           err == ENOENT ? "it has no index " + index + ", and a scan cannot be verified"
                         : "cannot read its index " + index + ": " + std::strerror(err));
}

// Without a cache the indexes are the catalogue; a repository without one has nothing to
// offer until a refresh scans it, since scanning means hashing every package file. When
// signed indexes are required, an index that is not verified is left out.
void read_indexes(connection &conn) {
    for (const repository &repo : conn.repos) {
        if (repo.real.empty()) continue;
        const std::string index = repo.dir + "/" + kIndexName;
        std::string text;
        if (!read_whole(index, text)) {
            const int err = errno;
            if (conn.signed_only)
                refuse_unread_index(conn, repo, index, err);
            else if (err == ENOENT)
                note(conn.log, LOG_LVL_WARNING,
                     "zuc-dirs: No index %s, its packages are listed after a refresh",
                     index.c_str());
            else
                note(conn.log, LOG_LVL_WARNING, "zuc-dirs: Cannot read the index %s: %s",
                     index.c_str(), std::strerror(err));
            continue;
        }
        std::uint64_t version = 0;
        if (conn.signed_only && !index_verified(conn, repo, text, 0, version)) continue;
        append(conn.records, read_index(conn.log, repo, index, text));
    }
}

// The records of one repository for a new cache: its index checked against the files, or
// a scan of them; false when the repository cannot count as read. With signed indexes
// required, nothing but a verified index counts (a scan cannot be verified): false, after
// the refusal is warned about, and refused is set.
bool refresh_repository(const connection &conn, const repository &repo, std::uint64_t held,
                        record_list &all, bool &refused, std::uint64_t &version) {
    refused = false;
    version = 0;
    const std::string index = repo.dir + "/" + kIndexName;
    std::string text;
    if (read_whole(index, text)) {
        if (conn.signed_only && !index_verified(conn, repo, text, held, version)) {
            refused = true;
            return false;
        }
        append(all, check_listed(conn.log, repo, read_index(conn.log, repo, index, text),
                                 conn.signed_only));
        return true;
    }
    const int err = errno;
    if (conn.signed_only) {
        refuse_unread_index(conn, repo, index, err);
        refused = true;
        return false;
    }
    if (err == ENOENT)
        note(conn.log, LOG_LVL_INFO, "zuc-dirs: No index in %s, scanning its package files",
             repo.dir.c_str());
    else
        note(conn.log, LOG_LVL_WARNING,
             "zuc-dirs: Cannot read the index %s: %s, scanning the repository instead",
             index.c_str(), std::strerror(err));
    bool ok = false;
    append(all, scan_repository(conn.log, repo, ok));
    return ok;
}

// Resolves a repository's path; a repository that cannot be used is warned about and left
// out, the others go on.
void locate(connection &conn, repository &repo) {
    repo.real = resolve(repo.dir);
    if (repo.real.empty()) {
        const int err = errno;
        note(conn.log, LOG_LVL_WARNING, "zuc-dirs: Cannot use repository %s: %s", repo.dir.c_str(),
             std::strerror(err));
    }
}

// The repository holding the file at abs_uri, or NULL when it lies in none of them.
const repository *owner_of(const connection &conn, std::string_view abs_uri) {
    const std::size_t slash = abs_uri.rfind('/');
    if (slash == std::string_view::npos || !plain_name(abs_uri.substr(slash + 1))) return nullptr;
    const std::string_view dir = abs_uri.substr(0, slash);
    for (const repository &repo : conn.repos)
        if (!repo.real.empty() && repo.real == dir) return &repo;
    return nullptr;
}

int64_t copy_file(const connection &conn, const char *path, FILE *out) {
    const zu::unique_fd in(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!in) {
        const int err = errno;
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Cannot open %s: %s", path, std::strerror(err));
        return -1;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: %s is not a regular file", path);
        return -1;
    }
    std::vector<char> buf(64 * 1024);
    int64_t total = 0;
    for (;;) {
        const ssize_t n = zu::read_all(in.get(), buf.data(), buf.size());
        if (n < 0) {
            const int err = errno;
            note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Failure reading %s: %s", path,
                 std::strerror(err));
            return -1;
        }
        if (n == 0) break;
        if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out) !=
            static_cast<std::size_t>(n)) {
            const int err = errno;
            note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Failure writing %s: %s", path,
                 std::strerror(err));
            return -1;
        }
        total += n;
    }
    if (std::fflush(out) != 0) {
        const int err = errno;
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Failure writing %s: %s", path, std::strerror(err));
        return -1;
    }
    return total;
}

} // namespace

ZUC_EXPORT void *zuc_connect(ekva *conf, log_handle *log) {
    return zu::c_boundary(
        nullptr,
        [&]() -> void * {
            if (!conf) {
                note(log, LOG_LVL_ERROR, "zuc-dirs: No configuration to connect with");
                return nullptr;
            }
            auto conn = std::make_unique<connection>();
            conn->log = log;
            const char *dirs = ekva_getval(conf, "zuc_dirs");
            for (std::string &dir : split_dirs(dirs ? dirs : "")) {
                conn->repos.push_back({std::move(dir), {}});
                locate(*conn, conn->repos.back());
            }
            if (conn->repos.empty())
                note(log, LOG_LVL_WARNING, "zuc-dirs: No repositories configured (zuc_dirs)");
            conn->cache_dir = zucbase::cache_dir_of(conf);
            conn->signed_only = zucbase::require_signed_index(conf, false);
            if (read_cache(*conn) != cache_state::read) read_indexes(*conn);
            note(log, LOG_LVL_DEBUG, "zuc-dirs: %zu packages in the catalogue",
                 conn->records.size());
            return conn.release();
        },
        [&] { note(log, LOG_LVL_ERROR, "zuc-dirs: Out of memory while connecting"); });
}

ZUC_EXPORT int zuc_refresh(void *handle) {
    if (!handle) return -1;
    connection &conn = conn_of(handle);
    return zu::c_boundary(
        -1,
        [&] {
            if (conn.repos.empty()) {
                note(conn.log, LOG_LVL_ERROR, "zuc-dirs: No repositories configured (zuc_dirs)");
                return -1;
            }
            record_list all;
            std::size_t readable = 0;
            std::size_t refused = 0;
            std::vector<std::uint64_t> versions;
            for (std::size_t i = 0; i < conn.repos.size(); ++i) {
                repository &repo = conn.repos[i];
                locate(conn, repo);
                bool was_refused = false;
                std::uint64_t version = 0;
                const std::uint64_t held = i < conn.held.size() ? conn.held[i] : 0;
                if (repo.real.empty())
                    was_refused = conn.signed_only; // an unverified catalogue by omission
                else if (refresh_repository(conn, repo, held, all, was_refused, version))
                    ++readable;
                if (was_refused) ++refused;
                versions.push_back(version);
            }
            // Only versions of verified indexes mean anything.
            if (!conn.signed_only) versions.clear();
            // A tampered repository must neither drop out of the catalogue nor slip into it.
            if (refused) {
                note(conn.log, LOG_LVL_ERROR,
                     "zuc-dirs: %zu of %zu repositories refused for want of a verified index, the "
                     "catalogue cache is left as it was",
                     refused, conn.repos.size());
                return -1;
            }
            // With every repository out of reach, the old cache is still the better answer.
            if (!readable) {
                note(
                    conn.log, LOG_LVL_ERROR,
                    "zuc-dirs: No repository could be read, the catalogue cache is left as it was");
                return -1;
            }
            if (!write_cache(conn, all, versions)) return -1;
            note(conn.log, LOG_LVL_INFO, "zuc-dirs: Catalogue cache %s/%s written, %zu packages",
                 conn.cache_dir.c_str(), kCacheName, all.size());
            conn.records = std::move(all);
            conn.held = std::move(versions);
            return 0;
        },
        [&] {
            note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Out of memory while refreshing the catalogue");
        });
}

ZUC_EXPORT int zuc_findpkg(void *handle, const char *name, const char *variant, const char *version,
                           int five, ekva *attrs, zuk_info ***result) {
    if (!result) return 0;
    *result = nullptr;
    if (!handle) return 0;
    const connection &conn = conn_of(handle);
    return zucbase::find_records(conn.log, kModule, conn.records, name, variant, version, five,
                                 attrs, result);
}

ZUC_EXPORT int64_t zuc_readpkg(void *handle, const zuk_info *zui, FILE *out) {
    if (!handle) return -1;
    const connection &conn = conn_of(handle);
    if (!zui || !out) {
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: No package or no stream to read into");
        return -1;
    }
    if (!zui->abs_uri) {
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: %s has no package file", zuk_puname(zui));
        return -1;
    }
    // Only files of the configured repositories are served, whatever a record claims.
    if (!owner_of(conn, zui->abs_uri)) {
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: %s is not a file of a configured repository",
             zui->abs_uri);
        return -1;
    }
    return zu::c_boundary(
        -1,
        [&] {
            const int64_t n = copy_file(conn, zui->abs_uri, out);
            if (n >= 0)
                note(conn.log, LOG_LVL_DEBUG, "zuc-dirs: %" PRId64 " bytes of %s written", n,
                     zui->abs_uri);
            return n;
        },
        [&] {
            note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Out of memory while reading %s", zui->abs_uri);
        });
}

ZUC_EXPORT void zuc_release(void *handle) {
    std::unique_ptr<connection> owned(static_cast<connection *>(handle));
}
