// Getting a request's package files into the stage area.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/handle/stage_area.h"
#include "engine/inventory.h"
#include "engine/package_file/names.h"
#include "engine/txn/stage_paths.h"
#include "engine/txn/staging.h"
#include "engine/zuc.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

namespace {

// Puts the package files of one request at their stage paths, the main package first and then its
// dependencies. stage_request makes the stage area private before any file is written, then hands
// each package to stage_package, which checks the names, works out the stage path and picks fetch
// for 'R' or copy_local for 'L'. The first failure ends the run with -1, and files staged before
// it stay where they are.
const char *dir_of(zum_handle *h, const char *role) {
    const char *d = h && h->dirs ? ekva_getval(h->dirs, role) : nullptr;
    return d ? d : "";
}

const char *text(const char *s) {
    return s ? s : "(null)";
}

// Fetches zui through the backend into file, unless the stage area already holds it.
int fetch(const zuk_info *zui, const std::string &puname, const std::string &file, void *conn,
          int verbose, const char *get_text, const char *fn) {
    // This test must come before the open, because O_TRUNC would empty a copy that is already
    // good.
    if (zum_stage_have_zuk(file.c_str(), zui)) return 0;
    // Never through a link left at the stage file's name.
    zu::unique_fd fd(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // fd keeps the descriptor until fdopen has succeeded, so it is still closed when no stream
    // could be made.
    zu::unique_file fp(fd ? ::fdopen(fd.get(), "wb") : nullptr);
    if (!fp) {
        zlog(LOG_LVL_ERROR, "%s: Failed to open %s for writing: %s", fn, file.c_str(),
             std::strerror(errno));
        return -1;
    }
    fd.release(); // the stream owns it now
    if (verbose) zlog(LOG_LVL_INFO, get_text, puname.c_str());
    // Without a backend reader the count is -1 and takes the same error path as a short read.
    std::int64_t count = zum_zuc_readpkg ? zum_zuc_readpkg(conn, zui, fp.get()) : -1;
    // A write error that only shows at close leaves a shorter file than counted.
    if (std::fclose(fp.release()) != 0) count = -1;
    // The size must match exactly: with a file_size of 5000, a count of 4096 gives -1. The partial
    // file stays at the stage path, and the next fetch truncates it unless zum_stage_have_zuk
    // accepts it.
    if (count != zui->file_size) {
        zlog(LOG_LVL_ERROR, "%s: Failed to get %lu bytes from zuc_readpkg into %s. rc = %d", fn,
             static_cast<unsigned long>(zui->file_size), file.c_str(), static_cast<int>(count));
        return -1;
    }
    return 0;
}

// Unlike fetch, this copies on every call, without asking whether the stage area already holds the
// package. A record without abs_uri fails before any copy is tried.
int copy_local(const zuk_info *zui, const std::string &puname, const std::string &file, int verbose,
               const char *fn) {
    if (verbose) zlog(LOG_LVL_INFO, "copying %s.zuk", puname.c_str());
    if (!zui->abs_uri || zum_zuf_copy_ex(file.c_str(), zui->abs_uri, nullptr, 0, 0) < 0) {
        zlog(LOG_LVL_ERROR, "%s: Failed to copy %s to %s", fn, text(zui->abs_uri), file.c_str());
        return -1;
    }
    return 0;
}

// A package whose name or unique name is not a plain file name would be staged, unpacked or
// registered outside the places the engine gives it.
bool plain_names(const zuk_info *zui, const std::string &puname, const char *fn) {
    const char *name = zui->name ? zui->name : "";
    if (zu::zuf::plain_file_name(name) && zu::zuf::plain_file_name(puname)) return true;
    zlog(LOG_LVL_ERROR, "%s: Refusing to stage %s: a package name must be a plain file name", fn,
         zu::zuf::printable(puname).c_str());
    return false;
}

} // namespace

int stage_package(zum_handle *h, const zuk_info *zui, char source, void *conn, int verbose,
                  const char *get_text, const char *fn) {
    if (!zui) return -1;
    return zu::c_boundary(-1, [&] {
        const std::string puname = zuk_puname(zui) ? zuk_puname(zui) : "";
        // The names must pass before stage_of runs, since the path opened for writing is worked
        // out from this record.
        if (!plain_names(zui, puname, fn)) return -1;
        const std::string file = stage_of(h, zui).file;
        if (source == 'R') return fetch(zui, puname, file, conn, verbose, get_text, fn);
        if (source == 'L') return copy_local(zui, puname, file, verbose, fn);
        // A source other than 'R' or 'L' ends here, 'I' included.
        zlog(LOG_LVL_ERROR, "%s: Failed to copy %s to %s", fn, text(zui->abs_uri), file.c_str());
        return -1;
    });
}

int stage_request(zum_handle *h, const zut *item, void *conn, int verbose,
                  const stage_texts &texts) {
    if (!item || !item->package) return -1;
    // A nonzero result is an errno value, and nothing is staged then.
    if (int err = private_stage_area(h)) {
        zlog(LOG_LVL_ERROR, "%s: Failed to make the stage area %s private: %s", texts.fn,
             dir_of(h, "stagearea"), std::strerror(err));
        return -1;
    }
    if (stage_package(h, item->package, item->source, conn, verbose, texts.get_main, texts.fn))
        return -1;
    // The list ends at ndeps or at the first null entry, whichever comes first: with ndeps 3 and
    // deps[1] null, only deps[0] is looked at.
    for (int i = 0; item->deps && i < item->ndeps && item->deps[i]; ++i) {
        const zud *d = item->deps[i];
        if (!d->package || d->status == ZUD_INSTALLED) continue;
        zlog(LOG_LVL_DEBUG, "-  %-25s Status: %c, URI: %s\n", zuk_puname(d->package), d->status,
             text(d->package->abs_uri));
        // The dependency's status doubles as its source letter, so 'R' is fetched, 'L' is copied,
        // and another letter that got past the check above fails the whole request.
        if (stage_package(h, d->package, d->status, conn, verbose, texts.get_dep, texts.fn))
            return -1;
    }
    return 0;
}

} // namespace zu::txn
