// The processes of a script's process group, and the record in the stage area that names
// the group while the script runs, so that a later command can tell whether a script of an
// interrupted transaction is still at work.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scripts_internal.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"

namespace zu::scripts {

namespace {

constexpr const char *kRecordName = ".script";

std::string read_small(const std::string &path) {
    std::string text;
    zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536)
        return text;
    if (!zu::read_all(fd.get(), text)) text.clear();
    return text;
}

// The id of the running boot: a record written before a restart names no live process.
std::string boot_id() {
    std::string id = read_small("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string value_of(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        at = end + 1;
    }
    return {};
}

} // namespace

std::vector<pid_t> group_members(pid_t pgid) {
    std::vector<pid_t> out;
    // The common case, an empty group, costs no look at /proc.
    if (pgid <= 0 || (::kill(-pgid, 0) != 0 && errno == ESRCH)) return out;
    zu::unique_dir d(::opendir("/proc"));
    if (!d) return out;
    while (const dirent *e = ::readdir(d.get())) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string stat = read_small(std::string("/proc/") + e->d_name + "/stat");
        // "pid (comm) state ppid pgrp ...": comm may hold anything, so read after its ')'.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        const char state = stat[close + 2];
        long ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 3, "%ld %ld", &ppid, &pgrp) != 2) continue;
        // A zombie does no more work; nothing may reap it where PID 1 does not.
        if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(static_cast<pid_t>(pid));
    }
    return out;
}

std::string group_record_path(zum_handle *h) {
    const char *stage = h && h->dirs ? ekva_getval(h->dirs, "stagearea") : nullptr;
    return stage && *stage ? std::string(stage) + "/" + kRecordName : std::string();
}

void write_group_record(const std::string &path, pid_t pgid, const std::string &label) {
    if (path.empty()) return;
    // One fixed name written in place: a record cut short lacks its last line, the group,
    // and is ignored. The processes it names end with the machine, so no flush either.
    zu::unique_fd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    const std::string text =
        "boot=" + boot_id() + "\nscript=" + label + "\npgid=" + std::to_string(pgid) + "\n";
    zu::write_all(fd.get(), text);
}

void clear_group_record(const std::string &path) {
    if (!path.empty()) ::unlink(path.c_str());
}

std::optional<live_group> recorded_group(const std::string &path) {
    const std::string text = read_small(path);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    live_group g;
    g.pgid = static_cast<pid_t>(std::atol(value_of(text, "pgid").c_str()));
    g.label = value_of(text, "script");
    if (value_of(text, "boot") != boot_id()) return std::nullopt;
    g.members = group_members(g.pgid);
    if (g.members.empty()) return std::nullopt;
    return g;
}

} // namespace zu::scripts
