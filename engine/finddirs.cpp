// Searching local directories of package files, and choosing one of the files found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/findpkg.h"
#include "engine/findpkg_internal.h"
#include "engine/zuf.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

// Longest path of a package file that is still looked at.
constexpr std::size_t kMaxPath = 4096;

// Whether the entry itself is a regular file (a symbolic link is not).
bool is_regular_entry(DIR *dir, const dirent *e) {
    // The type in the entry saves a stat call; only file systems that report DT_UNKNOWN need the
    // fstatat below.
    if (e->d_type == DT_REG) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Gives the record the place it was found at: the path as formed, and resolved.
bool set_uris(zuk_info &zui, const std::string &path) {
    // Copied before the old value is freed, so that a failure leaves the record as it was.
    char *rel = strdup(path.c_str());
    if (!rel) return false;
    std::free(zui.rel_uri);
    zui.rel_uri = rel;
    std::free(zui.abs_uri);
    // realpath gives NULL when the path can't be resolved, for instance if the file has just gone;
    // abs_uri is then NULL and the function still succeeds.
    zui.abs_uri = realpath(path.c_str(), nullptr);
    return true;
}

// The packages called name in one directory, appended to found.
void search_dir(zum_handle *h, const char *dir, const char *name, const char *variant,
                zu::find::record_list &found) {
    zu::unique_dir d(::opendir(dir));
    if (!d) {
        // Saved at once, before another call can change errno. A directory that can't be opened
        // adds nothing, and the search goes on with the next one.
        const int err = errno;
        zlog(LOG_LVL_INFO, "Failure opening <%s> for reading: %s", dir, std::strerror(err));
        return;
    }
    while (const dirent *e = ::readdir(d.get())) {
        if (!is_regular_entry(d.get(), e)) continue;
        const std::string path = std::string(dir) + "/" + e->d_name;
        // The limit applies to directory, slash and file name together: a directory of 4000
        // characters leaves room for a file name of 95.
        if (path.size() > kMaxPath) {
            zlog(LOG_LVL_DEBUG, "Filename <%s> too long, skipping entry", path.c_str());
            continue;
        }
        if (!zuk_file_is_zuk(path.c_str())) continue;
        zu::unique_zui zui(zum_zuf_info(h, path.c_str(), 0));
        if (!zui) {
            zlog(LOG_LVL_DEBUG, "Skipping %s, failed to read info", path.c_str());
            continue;
        }
        // The name recorded in the package decides, not the file name, so a renamed package file
        // is still found.
        if (!zui->name || std::strcmp(zui->name, name) != 0) continue;
        if (!zu::find::arch_fits(h, *zui, true)) continue;
        if (!zu::find::variant_fits(*zui, variant)) continue;
        // Running out of memory ends the whole search, whereas an unreadable package is merely
        // skipped. zui still owns the record here and frees it as the exception passes.
        if (!set_uris(*zui, path)) throw std::bad_alloc();
        // Ownership moves to found, so the record must not be used through zui after this.
        found.push(zui.release());
    }
}

zuk_info **findall_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    const char *shown = name ? name : "(null)";
    if (variant)
        zlog(LOG_LVL_DEBUG, "zum_findall_dirs: Looking for %s, variant %s", shown, variant);
    else
        zlog(LOG_LVL_DEBUG, "zum_findall_dirs: Looking for %s", shown);
    // Checked only after the trace, which is why shown stands in for a NULL name there. An empty
    // dirs list passes and simply finds nothing.
    if (!dirs || !name) return nullptr;

    zu::find::record_list found;
    // Directories are searched in the order given, and one listed twice is searched twice.
    for (char **dir = dirs; *dir; ++dir) search_dir(h, *dir, name, variant, found);
    // Written to stderr whatever the log level, also when the count is 0; only the early return
    // above or an exception skips it.
    std::fprintf(stderr, "Stored %d zuis\n", static_cast<int>(found.size()));
    return found.release(true);
}

zuk_info *findone_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    zuk_info **list = findall_dirs(h, name, variant, dirs);
    // list may be NULL when nothing was found, and idx is -1 when no record is chosen; both are
    // handed on to keep_one as they are.
    const int idx = zum_findone(name, variant, list);
    // The index refers to this very list, so the list must reach keep_one unchanged, neither
    // reordered nor freed in between.
    return zu::find::keep_one(list, idx);
}

} // namespace

extern "C" {

zuk_info **zum_findall_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    // Keeps a shortage of memory from leaving the C interface as an exception. The caller gets
    // NULL, the same answer as for no match; other exception types are not caught here.
    try {
        return findall_dirs(h, name, variant, dirs);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

zuk_info *zum_findone_dirs(zum_handle *h, const char *name, const char *variant, char **dirs) {
    try {
        // Calls the internal functions, not zum_findall_dirs, so a shortage of memory while
        // searching arrives here as an exception and is not mistaken for an empty list.
        return findone_dirs(h, name, variant, dirs);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // extern "C"
