// The rules every entry of a payload must keep before it is unpacked.
#include "engine/package_file/payload_rules.h"

#include <array>
#include <string_view>

#include "engine/package_file/names.h"
#include "foundation/log.h"

namespace zu::zuf {

namespace {

// The package's forks and the directory of its hash lists.
constexpr std::array<std::string_view, 6> kForks = {"data", "conf", "info", "init", "dump", "hash"};

// A name short enough for a log line: an over-long one keeps its beginning.
std::string shown(std::string_view name) {
    constexpr std::size_t keep = 80;
    if (name.size() <= keep) return printable(name);
    return printable(name.substr(0, keep)) + "...";
}

// The first component of path that is longer than the bound, or nothing.
std::optional<std::string_view> long_component(std::string_view path) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.size() > max_component_bytes) return part;
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return std::nullopt;
}

bool leading_blank(std::string_view path) {
    while (!path.empty()) {
        if (path.front() == ' ') return true;
        const std::size_t slash = path.find('/');
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return false;
}

bool lengths_hold(archive_entry *entry, const char *name) {
    const std::string_view text(name);
    if (text.size() > max_name_bytes) {
        zlog(LOG_LVL_ERROR,
             "zum_zuf_extract: Refusing %s: its name is too long (%zu bytes, at most %zu)",
             shown(text).c_str(), text.size(), max_name_bytes);
        return false;
    }
    if (const auto part = long_component(text)) {
        zlog(LOG_LVL_ERROR,
             "zum_zuf_extract: Refusing %s: a component of its name is too long (%zu bytes, at "
             "most %zu)",
             shown(text).c_str(), part->size(), max_component_bytes);
        return false;
    }
    for (const char *target : {archive_entry_symlink(entry), archive_entry_hardlink(entry)}) {
        if (!target) continue;
        const std::string_view to(target);
        if (to.size() > max_name_bytes) {
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_extract: Refusing %s: its link target is too long (%zu bytes, at most "
                 "%zu)",
                 shown(text).c_str(), to.size(), max_name_bytes);
            return false;
        }
    }
    return true;
}

} // namespace

bool in_a_fork(const std::string &name) {
    const std::string_view top = std::string_view(name).substr(0, name.find('/'));
    for (std::string_view fork : kForks)
        if (top == fork) return true;
    return false;
}

bool payload_rules::admit(archive_entry *entry, const char *name,
                          const std::optional<std::string> &where) {
    if (!lengths_hold(entry, name)) return false;
    // The disk writer refuses those with its own words; there is no path to judge.
    if (!where || where->empty()) return true;
    if (!in_a_fork(*where)) {
        const std::string top = where->substr(0, where->find('/'));
        zlog(LOG_LVL_ERROR,
             "zum_zuf_extract: Refusing %s: %s is not a fork of a package (data, conf, info, "
             "init, dump or hash)",
             shown(name).c_str(), shown(top).c_str());
        return false;
    }
    if (leading_blank(*where)) {
        zlog(LOG_LVL_ERROR,
             "zum_zuf_extract: Refusing %s: a component of its name begins with a space",
             shown(name).c_str());
        return false;
    }
    const mode_t type = archive_entry_hardlink(entry) ? AE_IFREG : archive_entry_filetype(entry);
    const auto [it, first] = seen_.emplace(*where, type);
    // A directory named again changes nothing; anything else would replace what an earlier
    // entry wrote, after the hash lists were made for one of them.
    if (!first && !(it->second == AE_IFDIR && type == AE_IFDIR)) {
        zlog(LOG_LVL_ERROR, "zum_zuf_extract: Refusing %s: the payload holds %s more than once",
             shown(name).c_str(), shown(*where).c_str());
        return false;
    }
    return true;
}

const char *read_error(archive *in) {
    const char *text = in ? archive_error_string(in) : nullptr;
    return text ? text : "the payload is truncated or corrupt";
}

} // namespace zu::zuf
