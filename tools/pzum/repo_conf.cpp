// Reading and rewriting the repository list of zum.conf. Everything but the one setting and
// the disabled entries' comment lines is written back as it was read.
#include "tools/pzum/repo_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/lconf.h"
#include "foundation/unique_fd.h"

namespace pz {

namespace {

// Larger than any configuration a person writes; a bound on what is read into memory.
constexpr off_t kMaxConfSize = 1 << 20;

// The sizes are compared first because a string_view need not end in a null byte; strncasecmp then
// stays within both.
bool same_key(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The key and cleaned value of a setting line, by the reader's own rules.
void split(const std::string &line, std::string &key, std::string &value) {
    // Key and value each get room for the whole line and its null byte, since either may take up
    // nearly all of it.
    std::vector<char> k(line.size() + 1), v(line.size() + 1);
    _split_line(line.c_str(), k.data(), v.data());
    key = k.data();
    value = v.data();
}

bool is_setting(const std::string &line) {
    return !line.empty() && line[0] != '#';
}

// Empty pieces are dropped, so "/a::/b:" gives /a and /b, and an empty list gives no entries. URLs
// are split at white space because they contain colons themselves.
std::vector<std::string> split_list(std::string_view list, bool urls) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    const char *seps = urls ? " \t\r\n" : ":";
    while (pos <= list.size()) {
        std::size_t end = list.find_first_of(seps, pos);
        if (end == std::string_view::npos) end = list.size();
        if (end > pos) out.emplace_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string last_component(const std::string &v) {
    const std::size_t slash = v.rfind('/');
    return slash == std::string::npos ? v : v.substr(slash + 1);
}

} // namespace

// backend is filled in even when the result is nullopt, so the caller can name the module that is
// not known. Only the file name counts, whatever directory the setting gives.
std::optional<repo_kind> repo_kind_of(ekva *conf, std::string &backend) {
    const char *configured = conf ? ekva_getval(conf, "zuc_backend") : nullptr;
    backend = configured ? last_component(configured) : "zuc-dirs.so";
    if (backend == "zuc-dirs.so") return repo_kind{backend, "zuc_dirs", ':', false};
    if (backend == "zuc-http.so") return repo_kind{backend, "zuc_urls", ' ', true};
    return std::nullopt;
}

// Collects the file's lines, the disabled entries and the value in effect. Lines and disabled
// entries are appended to what the object already holds, so it expects a fresh repo_conf.
bool repo_conf::load(const std::string &path, const repo_kind &kind, std::string &why) {
    path_ = path;
    kind_ = kind;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes a symbolic link fail
    // with ELOOP. The later checks use the descriptor, so they concern the very file that is read.
    const zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd && errno == ELOOP) {
        why = path + " is a symbolic link, not a regular file";
        return false;
    }
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        return false;
    }
    if (st.st_size > kMaxConfSize) {
        why = path + " is larger than a configuration file can be";
        return false;
    }
    // Kept for save, which gives the replacement file the same permissions and, when run as root,
    // the same owner.
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    std::string text;
    if (!zu::read_all(fd.get(), text)) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t pos = 0;
    // A final newline yields no extra empty line: "a\nb\n" gives a and b. Because text() ends
    // every line with a newline, a file that lacked the last one gains it.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines_.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }

    const std::string mark = std::string(kDisabledMark) + kind.key + "=";
    bool found = false;
    std::string own;
    for (const std::string &line : lines_) {
        // This test has to come before is_setting, which would pass over the line as a comment.
        // Repeated entries are kept once, at their first place.
        if (line.starts_with(mark)) {
            const std::string entry = line.substr(mark.size());
            if (!entry.empty() &&
                std::find(disabled_.begin(), disabled_.end(), entry) == disabled_.end())
                disabled_.push_back(entry);
            continue;
        }
        if (!is_setting(line)) continue;
        std::string key, value;
        split(line, key, value);
        // A later line overrides an earlier one, so own ends up as the last value; text() rewrites
        // that same last line.
        if (same_key(key, kind.key)) {
            found = true;
            own = value;
        }
    }
    // The engine reads the included files too: when one of them decides the setting, this
    // file's line is not the one to change.
    const zu::unique_ekva effective(lconf_read(nullptr, path.c_str()));
    const char *in_effect = effective ? ekva_getval(effective.get(), kind.key.c_str()) : nullptr;
    // Still a successful load: the entries can be listed, and not_editable() tells the caller not
    // to change them here. An in-effect value equal to this file's own counts as editable.
    if (in_effect && (!found || own != in_effect)) {
        not_editable_ = kind.key + " is set in a file that " + path + " includes; change it there";
        enabled_ = split_list(in_effect, kind.urls);
        return true;
    }
    enabled_ = split_list(own, kind.urls);
    return true;
}

// Enabled entries come first, in the order of the setting, then the disabled ones.
std::vector<repo_entry> repo_conf::entries() const {
    std::vector<repo_entry> out;
    for (const std::string &e : enabled_) out.push_back({e, true});
    for (const std::string &e : disabled_) out.push_back({e, false});
    return out;
}

std::optional<repo_entry> repo_conf::find(const std::string &location) const {
    for (const repo_entry &e : entries())
        if (e.location == location) return e;
    return std::nullopt;
}

// Does not look for a duplicate; find() tells beforehand whether the location is already listed,
// enabled or not.
void repo_conf::add(const std::string &location) {
    enabled_.push_back(location);
}

void repo_conf::remove(const std::string &location) {
    std::erase(enabled_, location);
    std::erase(disabled_, location);
}

// Removing first keeps the location in one list only. It goes to the end of that list, so an entry
// disabled and enabled again loses its former place in the order.
void repo_conf::set_enabled(const std::string &location, bool enabled) {
    remove(location);
    (enabled ? enabled_ : disabled_).push_back(location);
}

// With /a and /b enabled and /c disabled, the setting becomes "zuc_dirs=/a:/b", followed directly
// by "#pzum-disabled zuc_dirs=/c".
std::string repo_conf::text() const {
    std::string setting = kind_.key + "=";
    for (std::size_t i = 0; i < enabled_.size(); ++i) {
        if (i) setting += kind_.separator;
        setting += enabled_[i];
    }
    std::vector<std::string> kept;
    for (const std::string &e : disabled_)
        kept.push_back(std::string(kDisabledMark) + kind_.key + "=" + e);

    const std::string mark = std::string(kDisabledMark) + kind_.key + "=";
    std::vector<std::string> out;
    std::size_t last = std::string::npos;
    for (const std::string &line : lines_) {
        // Old marker lines are left out because the current ones are made anew from disabled_;
        // copying them would bring back entries since enabled or removed.
        if (line.starts_with(mark)) continue;
        if (is_setting(line)) {
            std::string key, value;
            split(line, key, value);
            // The index is into out, not lines_, as the two drift apart once a marker line is
            // skipped.
            if (same_key(key, kind_.key)) last = out.size();
        }
        out.push_back(line);
    }
    // A file without the setting gets it as a new last line.
    if (last == std::string::npos) {
        out.push_back(setting);
        last = out.size() - 1;
    } else {
        out[last] = setting;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(last) + 1, kept.begin(), kept.end());

    std::string text;
    for (const std::string &line : out) text += line + "\n";
    return text;
}

// Everything is written to and checked in a temporary file; path_ itself changes only at the
// commit, so each earlier return leaves it alone.
bool repo_conf::save(std::string &why) const {
    const std::string content = text();
    zu::atomic_file file;
    if (int err = file.open(path_, mode_)) {
        why = "cannot write " + path_ + ": " + std::strerror(err);
        return false;
    }
    // fchmod sets the mode exactly, as it is not subject to the umask.
    if (!zu::write_all(file.fd(), content) || ::fchmod(file.fd(), mode_) != 0) {
        why = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Root writes the file; it keeps the owner it had. Anyone else can only keep their own.
    if (::geteuid() == 0 && ::fchown(file.fd(), uid_, gid_) != 0) {
        why = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Read back with the engine's reader (includes and all): what it finds must be the list.
    zu::unique_ekva back(lconf_read(nullptr, file.temp_path().c_str()));
    const char *value = back ? ekva_getval(back.get(), kind_.key.c_str()) : nullptr;
    // Lists are compared rather than text, so order matters but extra separators do not. A
    // directory named "/a:b" would come back as /a and b and is refused here, as is a value that
    // an included file overrides.
    if (!value || split_list(value, kind_.urls) != enabled_) {
        why = "the new " + path_ + " would not read back as written; it is left as it was";
        return false;
    }
    if (int err = file.commit(true)) {
        why = "cannot replace " + path_ + ": " + std::strerror(err);
        return false;
    }
    return true;
}

} // namespace pz
