// Data files written once, beside their paths, and what is left of them removed again.
#include "engine/txn/package/direct_data.h"

#include <cerrno>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/system_path.h"
#include "engine/fileops/temp_names.h"
#include "engine/handle/resolve.h"
#include "engine/txn/package_dirs.h"

namespace zu::txn {

namespace {

// The directory part of a system path ("/" for one at the top).
std::string parent_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Room for the files still to be written: the owner may always enter and write; the
// payload's modes come once the files are in place.
constexpr mode_t kMakingMode = 0700;
// Attempts at a free temporary name.
constexpr int kNameAttempts = 64;

} // namespace

bool direct_data::prepare(const std::vector<std::string> &files) {
    if (files.empty()) return false;
    std::vector<std::string> dirs, missing;
    std::unordered_set<std::string> parents, judged;
    for (const std::string &file : files) {
        const std::string dir = parent_of(file);
        if (!parents.insert(dir).second) continue;
        dirs.push_back(dir);
        // It and its ancestors, top first, each judged once.
        for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
            const std::string up = slash == std::string::npos ? dir : dir.substr(0, slash);
            struct stat st {};
            if (up != "/" && judged.insert(up).second &&
                zu::sys::lstat_path(up.c_str(), st) == ENOENT)
                missing.push_back(up);
            if (slash == std::string::npos) break;
        }
    }
    if (!journal_.note_unpack(dirs, missing)) return false;
    for (const std::string &dir : missing) {
        // A directory that cannot be made leaves its files to the stage, and the copy step
        // that makes it then says why it fails.
        if (zu::sys::make_dir(dir.c_str(), kMakingMode) != 0) break;
        written_.made_dirs.push_back(dir);
    }
    written_.order = files;
    return true;
}

int direct_data::dir_of(const std::string &path, std::string &leaf) {
    const std::string parent = parent_of(path);
    leaf = path.substr(path.rfind('/') + 1);
    if (dir_ && parent == dir_path_) return dir_.get();
    dir_.reset();
    dir_path_.clear();
    zu::fops::anchor at;
    zu::fops::location loc;
    if (!zu::fops::system_anchor(path, at) || zu::fops::locate(at, path, false, loc) != 0)
        return -1;
    dir_ = std::move(loc.dir);
    dir_path_ = parent;
    leaf = std::move(loc.leaf);
    struct stat st {};
    if (::fstat(dir_.get(), &st) == 0) {
        bool known = false;
        for (const auto &fs : file_systems_) known = known || fs.first == st.st_dev;
        // A descriptor that syncfs takes (the walk's may be O_PATH).
        if (!known)
            file_systems_.emplace_back(
                st.st_dev,
                zu::unique_fd(::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    }
    return dir_.get();
}

zu::unique_fd direct_data::open(const std::string &path) {
    std::string leaf;
    const int dir = dir_of(path, leaf);
    if (dir < 0 || leaf.empty() || leaf == "." || leaf == "..") return zu::unique_fd();
    if (temps_.contains(path)) return zu::unique_fd();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = zu::fops::temp_name(next_++);
        zu::unique_fd fd(::openat(dir, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            temps_.emplace(path, std::move(name));
            return fd;
        }
        if (errno != EEXIST) break;
    }
    return zu::unique_fd();
}

void direct_data::done(const std::string &path, bool ok, const std::string &hash) {
    if (ok) {
        written_.hashed.emplace_back(hash, path);
        return;
    }
    const auto it = temps_.find(path);
    if (it == temps_.end()) return;
    std::string leaf;
    if (const int dir = dir_of(path, leaf); dir >= 0) ::unlinkat(dir, it->second.c_str(), 0);
    temps_.erase(it);
}

const std::string *direct_data::temp_of(const std::string &path) const {
    const auto it = temps_.find(path);
    return it == temps_.end() ? nullptr : &it->second;
}

void direct_data::placed(const std::string &path) {
    temps_.erase(path);
}

void direct_data::drop_temps() {
    std::string leaf;
    for (const auto &[path, temp] : temps_)
        if (const int dir = dir_of(path, leaf); dir >= 0) ::unlinkat(dir, temp.c_str(), 0);
    temps_.clear();
    dir_.reset();
    dir_path_.clear();
}

void direct_data::drop_made_dirs() {
    remove_empty_dirs(written_.made_dirs);
    written_.made_dirs.clear();
}

std::vector<int> direct_data::file_systems() const {
    std::vector<int> out;
    for (const auto &fs : file_systems_) out.push_back(fs.second.get());
    return out;
}

} // namespace zu::txn
