// The configuration and the catalogue backend module of a session. Only the last path
// component of the configured backend counts, so the module always comes from the backend
// directory.
#include <cstdio>
#include <string>

#include "engine/paths.h"
#include "engine/session/internal.h"
#include "engine/zuc.h"
#include "foundation/lconf.h"

namespace zu::session {

namespace {

constexpr const char *kDefaultBackend = "zuc-dirs.so";

// Whether any component of path is "..".
bool climbs(const std::string &path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
        start = slash + 1;
    }
    return false;
}

// The catalogue cache directory, when set, must be a real path that says where it is: a
// relative one would land wherever the program happens to run, and ".." could climb out
// of the system root the path names.
bool cache_dir_usable(ekva *conf, const std::string &conf_path) {
    const char *dir = ekva_getval(conf, "zuc_cache_dir");
    if (!dir || !*dir || (dir[0] == '/' && !climbs(dir))) return true;
    std::fprintf(stderr,
                 "The setting zuc_cache_dir in %s must be an absolute path without \"..\": "
                 "%s\n",
                 conf_path.c_str(), dir);
    return false;
}

std::string last_component(const std::string &v) {
    const std::size_t slash = v.rfind('/');
    return slash == std::string::npos ? v : v.substr(slash + 1);
}

} // namespace

int read_configuration(zum_session &s) {
    const std::string path = zu::real_path(ZUM_CONF_PATH);
    s.conf = lconf_read(nullptr, path.c_str());
    if (s.conf) return cache_dir_usable(s.conf, path) ? ZUM_SESSION_OK : ZUM_SESSION_NO_CONFIG;
    std::fprintf(stderr, "Failed to read zum config %s\n", path.c_str());
    return ZUM_SESSION_NO_CONFIG;
}

int load_backend(zum_session &s, int tell) {
    const char *configured = ekva_getval(s.conf, "zuc_backend");
    const std::string file = configured ? last_component(configured) : kDefaultBackend;
    if (tell != ZUM_SESSION_QUIET) {
        if (configured)
            std::fprintf(stderr, "%s specified as catalogue backend\n", file.c_str());
        else
            std::fprintf(stderr, "No catalogue backend speficied, using %.1900s\n",
                         kDefaultBackend);
    }
    const std::string path = std::string(ZUM_BACKEND_DIR "/") + file;
    const std::string real = zu::real_path(path);
    if (tell != ZUM_SESSION_QUIET)
        std::fprintf(stderr, "Loading zum backend %s\n",
                     tell == ZUM_SESSION_TELL_REAL ? real.c_str() : path.c_str());
    s.module = zum_zuc_load(real.c_str());
    if (!s.module) {
        std::fprintf(stderr, "Failed to load catalogue backend %s!\n", file.c_str());
        return ZUM_SESSION_NO_BACKEND;
    }
    s.backend_file = file;
    s.backend_path = path;
    return ZUM_SESSION_OK;
}

} // namespace zu::session
