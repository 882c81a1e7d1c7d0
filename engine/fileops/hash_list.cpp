// The hash list a package ships in hash/FORK.txt: one "SHA1:path" line per file.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using namespace zu::fops;

// Bytes of a hash list line without its line feed.
constexpr std::size_t hash_line_limit = 4192;
constexpr std::size_t hash_digits = 40;

int read_hashes(const char *pkgdir, const char *fork, ekva **list) {
    if (!pkgdir || !fork || !list) return -1;
    const std::string path = std::string(pkgdir) + "/hash/" + fork + ".txt";
    // The list names files of the package: neither it nor its directory may lead elsewhere.
    zu::unique_file fp;
    if (!std::strchr(fork, '/')) {
        unique_fd hash_dir(open((std::string(pkgdir) + "/hash").c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (hash_dir) fp = open_list(hash_dir.get(), (std::string(fork) + ".txt").c_str());
    }
    if (!fp) {
        zlog(LOG_LVL_DEBUG, "zum_zuf_zuk_hashes: no file: %s, exiting", path.c_str());
        return 0;
    }
    if (!*list && !(*list = ekva_new(ZUF_HASHLIST_CAP, ZUF_HASHLIST_MODE))) return -1;
    zu::ekva_detail::adder add(*list);
    std::string line;
    bool too_long = false;
    while (read_line(fp.get(), hash_line_limit, line, too_long)) {
        if (too_long) {
            zlog(LOG_LVL_ERROR, "Line is longer than %zu bytes, bye", hash_line_limit);
            return -1;
        }
        if (line.empty()) continue;
        if (line.size() < hash_digits + 2 || line[hash_digits] != ':') {
            zlog(LOG_LVL_ERROR, "Line is smaller than 42 bytes, bye");
            return -1;
        }
        const std::string hash = line.substr(0, hash_digits);
        const std::string file = "/" + line.substr(hash_digits + 1);
        zlog(LOG_LVL_DEBUG, "Adding hash %s for file %s", hash.c_str(), file.c_str());
        if (!add.add(hash.c_str(), file.c_str(), EKVA_APPEND)) return -1;
    }
    return 0;
}

} // namespace

extern "C" int zum_zuf_zuk_hashes(const char *pkgdir, const char *fork, ekva **list) {
    return zu::c_boundary(-1, [&] { return read_hashes(pkgdir, fork, list); });
}
