/*
 * Replays a recorded trace to work out which files would lose data if the power failed before each
 * call. dirty_before_each alternates dirty and apply on one power_model, which starts from the
 * names of the before-state. Names and descriptors both lead to an inode number, and unflushed
 * data is noted on the inode, so it stays with a file through renames and links. Calls must be
 * applied in the order they were made, since later ones are understood through the tables that
 * earlier ones left.
 */
#include "crash/power_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace crash {

namespace {

bool has(const std::string &args, const char *flag) {
    return args.find(flag) != std::string::npos;
}

bool is_one_of(const std::string &name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (name == n) return true;
    return false;
}

// The number an argument or a result starts with ("5</a/file>", "23"); -1 when none.
long long leading_number(const std::string &text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool under(const std::string &path, const std::string &root) {
    // The slash after the prefix is required so that /tmp/root2 is not taken to lie under
    // /tmp/root.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

bool inside(const std::string &path, const std::string &dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

bool unnamed(const std::string &place) {
    const std::string tail = "/#unnamed";
    return place.size() >= tail.size() &&
           place.compare(place.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

power_model::power_model(const std::string &root, const snapshot &before) : root_(root) {
    // Regular files of the before-state start clean: their content counts as being on disk
    // already. Directories get no inode, as only file data can be lost here.
    for (const auto &[path, n] : before)
        if (n.kind == 'f') names_[path] = fresh();
}

int power_model::fresh() {
    // Numbers are indexes into inodes_, which never shrinks, so they stay valid after a file loses
    // its last name. References into it do not survive this call.
    inodes_.emplace_back();
    return static_cast<int>(inodes_.size() - 1);
}

std::string power_model::system(const std::string &real) const {
    return real.size() == root_.size() ? "/" : real.substr(root_.size());
}

int power_model::named(const std::string &path) {
    const auto it = names_.find(path);
    if (it != names_.end()) return it->second;
    const int id = fresh();
    names_[path] = id;
    return id;
}

// The inode of the descriptor that is argument arg of c and place of it: the one it was
// opened as, unless its name says it has been reused for another since (descriptors are
// reused after a close, which is not traced).
int power_model::of_descriptor(const traced_call &c, std::size_t arg) {
    const std::vector<std::string> args = split_args(c.args);
    const std::size_t place = arg == 0 ? 0 : 1; // the second descriptor of the call
    if (arg >= args.size() || place >= c.places.size()) return -1;
    const std::string &where = c.places[place];
    if (!under(where, root_)) return -1;
    const auto known = descriptors_.find(static_cast<int>(leading_number(args[arg])));
    // Such a place holds no path to check the descriptor against, so the table alone decides.
    if (unnamed(where)) return known == descriptors_.end() ? -1 : known->second;
    const auto by_name = names_.find(system(where));
    // If 5 was opened as inode 2 but its path now names inode 7, the number has been reused and 7
    // is taken. A path that names nothing, as after an unlink, does not contradict the table: the
    // open descriptor still leads to its old inode.
    if (known != descriptors_.end() &&
        (by_name == names_.end() || by_name->second == known->second))
        return known->second;
    return named(system(where));
}

void power_model::wrote(int id, long long bytes, bool append, std::size_t at) {
    // A file that is not followed, or a call that moved no bytes, leaves nothing to lose.
    if (id < 0 || bytes <= 0) return;
    inode &n = inodes_[static_cast<std::size_t>(id)];
    n.dirty = true;
    n.last = at;
    if (append)
        n.appended += bytes;
    else
        n.written = true;
}

void power_model::flush(int id) {
    // Clears whole and appended too, so that an append after a flush puts at risk just the bytes
    // added since.
    if (id >= 0) inodes_[static_cast<std::size_t>(id)] = inode{};
}

namespace {

// Everything below dir, which sorts from dir + "/" on.
std::vector<std::map<std::string, int>::iterator> below(std::map<std::string, int> &names,
                                                        const std::string &dir) {
    std::vector<std::map<std::string, int>::iterator> out;
    // Starting at dir + "/" skips siblings such as /a/b.txt, which sorts before /a/b/; the first
    // name not inside ends the run.
    for (auto it = names.lower_bound(dir + "/"); it != names.end() && inside(it->first, dir); ++it)
        out.push_back(it);
    return out;
}

} // namespace

void power_model::drop(const std::string &path) {
    // The inode is kept, because another name or an open descriptor may still lead to it. Without
    // a name it no longer shows up in dirty.
    names_.erase(path);
    for (const auto &it : below(names_, path)) names_.erase(it);
}

// A rename: path from and everything below it now at to, whatever was at to gone.
void power_model::move(const std::string &from, const std::string &to) {
    std::vector<std::pair<std::string, int>> moving;
    if (const auto it = names_.find(from); it != names_.end()) moving.emplace_back(to, it->second);
    for (const auto &it : below(names_, from))
        moving.emplace_back(to + it->first.substr(from.size()), it->second);
    // The new names were collected above and are inserted last; dropping to any later would remove
    // what has just been moved there.
    drop(from);
    drop(to);
    for (const auto &[path, id] : moving) names_[path] = id;
}

void power_model::apply(const traced_call &c, std::size_t at) {
    if (c.failed || c.result.empty() || c.result[0] == '?') return;
    const std::string &n = c.name;
    const std::string &a = c.args;
    if (is_one_of(n, {"open", "openat", "openat2", "creat"})) {
        const bool create = n == "creat" || has(a, "O_CREAT");
        const bool truncate = n == "creat" || has(a, "O_TRUNC");
        // Opening for reading alone cannot make data dirty, so it is not entered. An older entry
        // for the same number may then be stale, which of_descriptor detects by the path.
        if (!create && !truncate && !has(a, "O_WRONLY") && !has(a, "O_RDWR")) return;
        const int fd = static_cast<int>(leading_number(c.result));
        if (fd < 0) return;
        // The number now belongs to this file, even if it lies outside the root, so what it meant
        // before has to go first.
        descriptors_.erase(fd);
        appending_.erase(fd);
        if (has(a, "O_TMPFILE")) {
            // The inode has no name yet, so dirty does not report it until a link gives it one.
            descriptors_[fd] = fresh();
            inodes_.back().whole = true;
            return;
        }
        if (c.places.empty() || !under(c.places[0], root_)) return;
        const std::string path = system(c.places[0]);
        int id;
        // O_CREAT on a name that exists creates nothing. Setting whole does not make a file dirty:
        // an empty one has no data to lose, and the first write changes that.
        if (create && !names_.count(path)) {
            id = fresh();
            names_[path] = id;
            inodes_[static_cast<std::size_t>(id)].whole = true;
        } else {
            id = named(path);
            if (truncate) inodes_[static_cast<std::size_t>(id)].whole = true;
        }
        descriptors_[fd] = id;
        if (has(a, "O_APPEND")) appending_.insert(fd);
    } else if (is_one_of(n, {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendfile",
                             "copy_file_range", "splice"})) {
        // copy_file_range and splice name their source first and their target as the third
        // argument; the others write to their first.
        const std::size_t arg = n == "copy_file_range" || n == "splice" ? 2 : 0;
        const std::vector<std::string> args = split_args(a);
        const int fd = arg < args.size() ? static_cast<int>(leading_number(args[arg])) : -1;
        // A positioned write lands where it says, even on a descriptor opened to append.
        const bool append = appending_.count(fd) && is_one_of(n, {"write", "writev"});
        wrote(of_descriptor(c, arg), leading_number(c.result), append, at);
    } else if (is_one_of(n, {"rename", "renameat", "renameat2"})) {
        if (c.places.size() < 2) return;
        const bool from_in = under(c.places[0], root_), to_in = under(c.places[1], root_);
        const std::string from = system(c.places[0]), to = system(c.places[1]);
        if (from_in && to_in && has(a, "RENAME_EXCHANGE")) {
            // Swaps the two trees in three moves; the name cannot clash, as system paths start
            // with a slash.
            const std::string aside = "\x01"; // sorts before every path
            move(from, aside);
            move(to, from);
            move(aside, to);
        } else if (from_in && to_in) {
            move(from, to);
        } else if (from_in) {
            drop(from);
        } else if (to_in) {
            // The file from outside has no inode here; its name is given one when a later call
            // uses it.
            drop(to);
        }
    } else if (is_one_of(n, {"link", "linkat"})) {
        if (c.places.size() < 2 || !under(c.places[1], root_)) return;
        int id = -1;
        const std::string proc = "/proc/self/fd/";
        const std::vector<std::string> args = split_args(a);
        // The source can be a descriptor, directly or through /proc, or a path. Sharing its inode
        // means that a flush through either name covers both, and that an unnamed file's unflushed
        // data now appears under the new name.
        if (has(a, "AT_EMPTY_PATH") && !args.empty()) {
            const auto it = descriptors_.find(static_cast<int>(leading_number(args[0])));
            if (it != descriptors_.end()) id = it->second;
        } else if (c.places[0].rfind(proc, 0) == 0) {
            const auto it = descriptors_.find(
                static_cast<int>(leading_number(c.places[0].substr(proc.size()))));
            if (it != descriptors_.end()) id = it->second;
        } else if (under(c.places[0], root_)) {
            id = named(system(c.places[0]));
        }
        if (id < 0) id = fresh();
        names_[system(c.places[1])] = id;
    } else if (is_one_of(n, {"unlink", "unlinkat", "rmdir"})) {
        if (!c.places.empty() && under(c.places[0], root_)) drop(system(c.places[0]));
    } else if (is_one_of(n, {"fsync", "fdatasync"})) {
        flush(of_descriptor(c, 0));
    } else if (is_one_of(n, {"syncfs", "sync"})) {
        // The root is one file system, so a single call flushes every file in it.
        for (inode &i : inodes_) i = inode{};
    }
}

std::vector<dirty_file> power_model::dirty() const {
    std::map<int, dirty_file> by_inode;
    for (const auto &[path, id] : names_) {
        const inode &i = inodes_[static_cast<std::size_t>(id)];
        if (!i.dirty) continue;
        dirty_file &d = by_inode[id];
        d.paths.push_back(path);
        // The widest loss wins: a new file that was also appended to may lose everything, and a
        // write at an unknown place outweighs appends, whose byte count then no longer matters.
        d.how = i.whole ? unflushed::whole : i.written ? unflushed::written : unflushed::appended;
        d.bytes = d.how == unflushed::appended ? i.appended : 0;
        d.last = i.last;
    }
    std::vector<dirty_file> out;
    for (auto &[id, d] : by_inode) out.push_back(std::move(d));
    std::stable_sort(out.begin(), out.end(),
                     [](const dirty_file &x, const dirty_file &y) { return x.last > y.last; });
    return out;
}

std::vector<std::vector<dirty_file>> dirty_before_each(const trace &log, const std::string &root,
                                                       const snapshot &before) {
    power_model model(root, before);
    std::vector<std::vector<dirty_file>> out;
    out.reserve(log.calls.size());
    for (std::size_t i = 0; i < log.calls.size(); ++i) {
        // Taken before the call is applied: if call 7 is the first write to a file, entry 7 lacks
        // it and entry 8 has it.
        out.push_back(model.dirty());
        model.apply(log.calls[i], i);
    }
    out.push_back(model.dirty());
    return out;
}

} // namespace crash
