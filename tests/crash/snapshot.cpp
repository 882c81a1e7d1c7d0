/*
 * Records a directory tree as a map from system path to type, mode and contents, so that two roots
 * can be compared as values. take_snapshot starts a recursive walk at "/", and each entry is read
 * without following links. Before an entry is stored, the root's own path is replaced by a marker
 * and the times in installation records are blanked, because these differ between roots that are
 * otherwise equal. lookup and describe then read the result without touching the disk.
 */
#include "crash/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace crash {

namespace {

std::string read_whole(const std::string &path) {
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since lstat. A file that
    // cannot be opened throws, so it is not mistaken for an empty one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::runtime_error("cannot read " + path);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Installation records carry the time of each installation and update: those values are
// the one part of the inventory that rightly differs from run to run.
void blank_times(std::string &text) {
    for (const char *key : {"ezukInstallTime: ", "ezukUpdateTime: "}) {
        const std::string k = key;
        for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1)) {
            // Only the digits after the key go: "ezukInstallTime: 1700000000" becomes
            // "ezukInstallTime: T", and the rest of the line stays comparable.
            std::size_t end = at + k.size();
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            text.replace(at + k.size(), end - at - k.size(), "T");
        }
    }
}

bool is_install_record(const std::string &sys) {
    return sys.size() > 9 && sys.compare(sys.size() - 9, 9, "/inst.txt") == 0;
}

void walk(const std::string &root, const std::string &sys, snapshot &out) {
    // The root is stored as "/", but adds nothing to the real path; its children then become
    // "/usr" and not "//usr".
    const std::string real = root + (sys == "/" ? "" : sys);
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return; // gone meanwhile: absent
    node n;
    n.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
        n.kind = 'f';
        n.data = read_whole(real);
        replace_all(n.data, root, "@ROOT@");
        if (is_install_record(sys)) blank_times(n.data);
    } else if (S_ISLNK(st.st_mode)) {
        n.kind = 'l';
        n.mode = 0;
        // The slack leaves room when the reported size is 0 or the target has grown since lstat.
        // readlink adds no terminator, so the length it returns sets the end.
        std::vector<char> buf(static_cast<std::size_t>(st.st_size) + 1 + 4096);
        const ssize_t len = ::readlink(real.c_str(), buf.data(), buf.size());
        if (len >= 0) n.data.assign(buf.data(), static_cast<std::size_t>(len));
        replace_all(n.data, root, "@ROOT@");
    } else if (S_ISDIR(st.st_mode)) {
        n.kind = 'd';
    } else {
        n.kind = 'o';
    }
    out[sys] = n;
    if (n.kind != 'd') return;
    DIR *d = ::opendir(real.c_str());
    if (!d) throw std::runtime_error("cannot list " + real);
    // Names are collected and the directory closed before descending, so a deep tree does not hold
    // one descriptor open per level. Their order does not matter, as entries are stored by path.
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    for (const std::string &name : names) walk(root, (sys == "/" ? "" : sys) + "/" + name, out);
}

} // namespace

snapshot take_snapshot(const std::string &root) {
    snapshot s;
    walk(root, "/", s);
    return s;
}

std::string describe(const std::optional<node> &n) {
    if (!n) return "absent";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(n->mode));
    switch (n->kind) {
    case 'f':
        return std::string("file ") + mode + ", " + std::to_string(n->data.size()) + " bytes";
    case 'l':
        return "link -> " + n->data;
    case 'd':
        return std::string("dir ") + mode;
    default:
        return std::string("special ") + mode;
    }
}

std::optional<node> lookup(const snapshot &s, const std::string &path) {
    const auto it = s.find(path);
    if (it == s.end()) return std::nullopt;
    return it->second;
}

} // namespace crash
