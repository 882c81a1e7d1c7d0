// The names of files on their way into place, and the removal of those left behind.
#include "engine/fileops/temp_names.h"

#include <cctype>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/handles.h"
#include "foundation/log.h"

namespace zu::fops {

namespace {

constexpr std::string_view prefix = ".zum-new.";

// Whether text is one or more decimal digits.
bool digits(std::string_view text) {
    // An empty part is refused, so ".zum-new..3" and ".zum-new.812." are not taken for temporary
    // names.
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

std::string temp_name(int attempt) {
    // Process 812 gets ".zum-new.812.3" for attempt 3; is_temp_name must accept whatever is built
    // here, so the two change together.
    return std::string(prefix) + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

bool is_temp_name(std::string_view name) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    name.remove_prefix(prefix.size());
    // Splits at the first dot; a further one stays in the second part and fails digits, as in
    // ".zum-new.812.3.4".
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && digits(name.substr(0, dot)) &&
           digits(name.substr(dot + 1));
}

void drop_temp_names(int dir) {
    // Opened anew instead of using dir itself, because the stream takes over its descriptor and
    // moves its read position; the caller's dir stays open and unmoved.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    zu::unique_dir d(::fdopendir(fd));
    // fdopendir takes the descriptor only when it succeeds, so on failure it is closed by hand.
    // Afterwards d owns fd, which stays usable until d goes.
    if (!d) {
        ::close(fd);
        return;
    }
    for (dirent *e = ::readdir(d.get()); e; e = ::readdir(d.get())) {
        struct stat st {};
        // A link or directory that happens to bear such a name is left alone.
        if (!is_temp_name(e->d_name) || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(fd, e->d_name, 0) == 0)
            zlog(LOG_LVL_DEBUG, "Removed %s, left by a run cut off while putting a file in place",
                 e->d_name);
    }
}

} // namespace zu::fops
