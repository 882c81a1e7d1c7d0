// Small checks and words the file operations share.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "foundation/log.h"

namespace zu::fops {

std::string err_text(int err) {
    return std::strerror(err);
}

// Components are compared whole, so "a/../b" and "a/.." give true while "a..b" and "..." give
// false.
bool has_dotdot(std::string_view path) {
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

void warn_if_others_write(int dir, std::string_view shown) {
    struct stat st {};
    if (fstat(dir, &st) != 0) return;
    // Write permission for group or others counts, and so does an owner who is neither root nor
    // the effective user, since an owner can change what the directory holds.
    const bool others =
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != geteuid());
    if (!others) return;
    const std::size_t slash = shown.rfind('/');
    // The directory is named from the text of shown alone: "/usr/lib/x" gives "/usr/lib", "/x"
    // gives "/", and a bare "x" gives ".".
    const std::string name = slash == std::string_view::npos ? "."
                             : slash == 0                    ? "/"
                                                             : std::string(shown.substr(0, slash));
    static std::mutex lock;
    static std::set<std::string> warned;
    {
        const std::lock_guard<std::mutex> hold(lock);
        // The set lasts as long as the process, so a name is warned about once; the lock is
        // released before the message is logged.
        if (!warned.insert(name).second) return;
    }
    zlog(LOG_LVL_WARNING,
         "Other users than root can write the directory %s: they may replace or remove what is "
         "installed there",
         name.c_str());
}

} // namespace zu::fops
