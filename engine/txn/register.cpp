// Filling a package directory of the inventory from an unpacked package.
#include "engine/txn/registration.h"

#include <string>

#include "engine/fileops.h"
#include "engine/txn/commit.h"
#include "engine/txn/stage_paths.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

// Works on a copy of path because zum_zuf_mkdir takes a mutable char pointer.
void make_dir(const std::string &path) {
    std::string writable = path;
    zum_zuf_mkdir(writable.data(), 0755);
}

bool copy(const std::string &dst, const std::string &src, int mode) {
    return zum_zuf_copy_ex(dst.c_str(), src.c_str(), nullptr, mode, 0) >= 0;
}

// Copies every file of a fork list from src_dir to dst_dir at the same relative path.
bool copy_files(char *const *list, const std::string &src_dir, const std::string &dst_dir,
                int mode) {
    // Entries are appended to both directories with no separator, so each must start with "/". A
    // null or empty list copies nothing and succeeds.
    for (char *const *p = list; p && *p; ++p)
        if (!copy(dst_dir + *p, src_dir + *p, mode)) return false;
    return true;
}

// Returns at the first failed copy and leaves what was already copied in pkgdir; drop_new is what
// clears a registration being built.
reg_fail fill(const std::string &new_dir, const std::string &pkgdir, const fork_lists &lists) {
    make_dir(pkgdir);
    make_dir(pkgdir + "/hash");
    const std::string hash_src = new_dir + "/hash/";
    const std::string hash_dst = pkgdir + "/hash/";

    if (!copy_files(lists.info.get(), new_dir + "/info", pkgdir, 0755)) return reg_fail::info;
    // The data list only decides whether its hash file is copied: the data files themselves are
    // not put into the registration.
    if (lists.data && !copy(hash_dst + "data.txt", hash_src + "data.txt", 0755))
        return reg_fail::data_hash;

    struct kept_fork {
        const char *name;
        char *const *list;
        int mode;
        reg_fail files, hash;
    };
    // Mode 1 keeps each file's own mode, where init files are forced to 0755.
    const kept_fork forks[] = {
        {"init", lists.init.get(), 0755, reg_fail::init_files, reg_fail::init_hash},
        {"conf", lists.conf.get(), 1, reg_fail::conf_files, reg_fail::conf_hash},
        {"dump", lists.dump.get(), 1, reg_fail::dump_files, reg_fail::dump_hash},
    };
    for (const kept_fork &f : forks) {
        // A null list leaves no directory behind, but a list that is present and empty still gets
        // one and still needs its hash file.
        if (!f.list) continue;
        const std::string dst = pkgdir + "/" + f.name;
        make_dir(dst);
        if (!copy_files(f.list, new_dir + "/" + f.name, dst, f.mode)) return f.files;
        const std::string txt = std::string(f.name) + ".txt";
        if (!copy(hash_dst + txt, hash_src + txt, 0755)) return f.hash;
    }
    return reg_fail::none;
}

} // namespace

void report_copy_failure(const char *fn, reg_fail what, const char *puname) {
    // Indexed by the value of reg_fail, so both must keep the same order: conf_hash is 6 and picks
    // "conf hash file".
    static const char *const parts[] = {
        "",           "info files",     "data hash file", "init files",     "init hash file",
        "conf files", "conf hash file", "dump files",     "dump hash file",
    };
    if (what == reg_fail::none) return;
    zlog(LOG_LVL_ERROR, "%s: Failed to copy %s for package %s", fn, parts[static_cast<int>(what)],
         puname);
}

void drop_new(zum_handle *h, const char *name) {
    zum_zuf_rmdir(package_dir(h, new_name(name)).c_str());
    drop_index("zum_update_zuk", file_index(h, new_name(name)));
}

reg_fail register_forks(const std::string &new_dir, const std::string &pkgdir,
                        const fork_lists &lists) {
    // reg_fail::info is also the fallback handed to the boundary, so that result does not prove
    // that an info file failed to copy.
    return zu::c_boundary(reg_fail::info, [&] { return fill(new_dir, pkgdir, lists); });
}

} // namespace zu::txn
