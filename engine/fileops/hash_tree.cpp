// The SHA-1 of every file of a directory tree, in the shape of the list a package ships in
// hash/FORK.txt, so that the two can be compared entry by entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using namespace zu::fops;

struct tree_walk {
    std::string root;
    anchor tree; // symbolic links are followed only inside this
    ekva **list;
    // Made with the list: a package may hold tens of thousands of files, and ekva_addval
    // alone walks the whole record on every addition.
    std::optional<zu::ekva_detail::adder> add;
};

bool hash_regular(unique_fd fd, std::string &hex) {
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return sha1_fd(fd.get(), hex);
}

// The digest of one entry that is not a directory. A link is hashed by the file it leads
// to, found without leaving the tree; pipes, devices and sockets are never opened.
bool hash_entry(const tree_walk &w, int dir, const char *name, unsigned char type,
                const std::string &rel, std::string &hex) {
    const int flags = O_RDONLY | O_NONBLOCK;
    if (type == DT_REG)
        return hash_regular(unique_fd(openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC)), hex);
    if (type != DT_LNK || !w.tree.dir) return false;
    std::string_view inside = rel;
    while (!inside.empty() && inside.front() == '/') inside.remove_prefix(1);
    return hash_regular(open_file_in(w.tree, inside), hex);
}

unsigned char entry_type(int dir, const dirent *e) {
    if (e->d_type != DT_UNKNOWN) return e->d_type;
    // Some file systems leave the type to a status query.
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

// Walks the directory name (in parent) whose sub-path below the root is rel.
int walk_dir(tree_walk &w, int parent, const char *name, const std::string &rel) {
    const std::string shown = w.root + rel;
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            zlog(LOG_LVL_DEBUG, "no directory %s under %s", w.root.c_str(), rel.c_str());
            return 0;
        }
        zlog(LOG_LVL_ERROR, "can't stat '%s'", shown.c_str());
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) return -1;
    unique_fd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    zu::unique_dir d(fdopendir(fd.get()));
    if (!d) return -1;
    fd.release();
    if (!*w.list && !(*w.list = ekva_new(ZUF_HASHLIST_CAP, ZUF_HASHLIST_MODE))) return -1;
    if (!w.add) w.add.emplace(*w.list);

    const int dfd = dirfd(d.get());
    while (const dirent *e = readdir(d.get())) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        const std::string child = rel + "/" + e->d_name;
        const unsigned char type = entry_type(dfd, e);
        if (type == DT_DIR) {
            int rc = walk_dir(w, dfd, e->d_name, child);
            if (rc != 0) {
                zlog(LOG_LVL_DEBUG, "zum_zuf_hash_files on %s got rc=%d\n",
                     (w.root + child).c_str(), rc);
                return rc;
            }
            continue;
        }
        std::string hex;
        if (!hash_entry(w, dfd, e->d_name, type, child, hex)) {
            zlog(LOG_LVL_ERROR, "failed to generate sha1 of %s", (w.root + child).c_str());
            return -1;
        }
        zlog(LOG_LVL_DEBUG, "Adding hash %s for file %s", hex.c_str(), child.c_str());
        if (!w.add->add(hex.c_str(), child.c_str(), EKVA_APPEND)) return -1;
    }
    if (closedir(d.release()) != 0) {
        zlog(LOG_LVL_ERROR, "can't close '%s'", shown.c_str());
        return -1;
    }
    return 0;
}

int hash_tree(const char *root, char **rel, ekva **list) {
    if (!root || !rel || !list) return -1;
    if (!*rel && !(*rel = static_cast<char *>(std::calloc(ZUF_REL_SIZE, 1)))) return -1;
    tree_walk w{root, {}, list, std::nullopt};
    w.tree.how = confine::beneath;
    w.tree.dir.reset(open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string sub = *rel;
    const std::string top = w.root + sub;
    return walk_dir(w, AT_FDCWD, top.c_str(), sub);
}

} // namespace

extern "C" int zum_zuf_hash_files(const char *root, char **rel, ekva **list) {
    return zu::c_boundary(-1, [&] { return hash_tree(root, rel, list); });
}
