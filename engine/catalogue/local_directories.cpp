// Searching local directories of package files, and choosing one of the files found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"
#include "engine/zuf.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

// Longest path of a package file that is still looked at.
constexpr std::size_t kMaxPath = 4096;

// Whether the entry itself is a regular file (a symbolic link is not).
bool is_regular_entry(DIR *dir, const dirent *e) {
    if (e->d_type == DT_REG) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The headers of the package files read by this process, by path. Resolving the dependencies
// of one request asks the same directories once per dependency; without this every file
// would be read and hashed whole again each time. An entry serves only while the path names
// the same file, unchanged (device, inode, size, modification and change times).
struct file_identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    timespec ctime;
    bool operator==(const file_identity &o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::unordered_map<std::string, std::pair<file_identity, zu::unique_zui>> &header_cache() {
    static std::unordered_map<std::string, std::pair<file_identity, zu::unique_zui>> cache;
    return cache;
}

// Reading a header logs at INFO and DEBUG; while those levels are wanted, every file is
// read again so that the log tells everything each time.
bool details_logged() {
    constexpr int kDetail = LOG_LVL_INFO | LOG_LVL_DEBUG;
    return llog && ((llog->file_mask | llog->syslog_mask | llog->stderr_mask) & kDetail);
}

// The header of the package file at path (an entry of dir), read at most once per version
// of the file; a new record (caller: zuk_info_free), or NULL.
zuk_info *read_package(zum_handle *h, DIR *dir, const dirent *e, const std::string &path) {
    struct stat st {};
    if (details_logged() || ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return zum_zuf_info(h, path.c_str(), 0);
    const file_identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    auto &cache = header_cache();
    if (auto it = cache.find(path); it != cache.end() && it->second.first == id)
        return zuk_info_copy(it->second.second.get());
    zuk_info *zui = zum_zuf_info(h, path.c_str(), 0);
    if (!zui) return nullptr;
    zuk_info *kept = zuk_info_copy(zui);
    if (kept) cache.insert_or_assign(path, std::make_pair(id, zu::unique_zui(kept)));
    return zui;
}

// Gives the record the place it was found at: the path as formed, and resolved.
bool set_uris(zuk_info &zui, const std::string &path) {
    char *rel = strdup(path.c_str());
    if (!rel) return false;
    std::free(zui.rel_uri);
    zui.rel_uri = rel;
    std::free(zui.abs_uri);
    zui.abs_uri = realpath(path.c_str(), nullptr);
    return true;
}

// The packages called name in one directory, appended to found.
void search_dir(zum_handle *h, const char *dir, const char *name, const char *variant,
                zu::find::record_list &found) {
    zu::unique_dir d(::opendir(dir));
    if (!d) {
        const int err = errno;
        zlog(LOG_LVL_INFO, "Failure opening <%s> for reading: %s", dir, std::strerror(err));
        return;
    }
    while (const dirent *e = ::readdir(d.get())) {
        if (!is_regular_entry(d.get(), e)) continue;
        const std::string path = std::string(dir) + "/" + e->d_name;
        if (path.size() > kMaxPath) {
            zlog(LOG_LVL_DEBUG, "Filename <%s> too long, skipping entry", path.c_str());
            continue;
        }
        if (!zuk_file_is_zuk(path.c_str())) continue;
        zu::unique_zui zui(read_package(h, d.get(), e, path));
        if (!zui) {
            zlog(LOG_LVL_DEBUG, "Skipping %s, failed to read info", path.c_str());
            continue;
        }
        if (!zui->name || std::strcmp(zui->name, name) != 0) continue;
        if (!zu::find::arch_fits(h, *zui, true)) continue;
        if (!zu::find::variant_fits(*zui, variant)) continue;
        if (!set_uris(*zui, path)) throw std::bad_alloc();
        found.push(zui.release());
    }
}

zuk_info **findall_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    const char *shown = name ? name : "(null)";
    if (variant)
        zlog(LOG_LVL_DEBUG, "zum_findall_dirs: Looking for %s, variant %s", shown, variant);
    else
        zlog(LOG_LVL_DEBUG, "zum_findall_dirs: Looking for %s", shown);
    if (!dirs || !name) return nullptr;

    zu::find::record_list found;
    for (char **dir = dirs; *dir; ++dir) search_dir(h, *dir, name, variant, found);
    std::fprintf(stderr, "Stored %d zuis\n", static_cast<int>(found.size()));
    return found.release(true);
}

zuk_info *findone_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    zuk_info **list = findall_dirs(h, name, variant, dirs);
    const int idx = zum_findone(name, variant, list);
    return zu::find::keep_one(list, idx);
}

} // namespace

extern "C" {

zuk_info **zum_findall_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    return zu::c_boundary(nullptr, [&] { return findall_dirs(h, name, variant, dirs); });
}

zuk_info *zum_findone_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    return zu::c_boundary(nullptr, [&] { return findone_dirs(h, name, variant, dirs); });
}

} // extern "C"
