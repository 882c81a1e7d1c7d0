// Filling a package directory of the inventory from an unpacked package.
#include <new>
#include <string>

#include "engine/fileops.h"
#include "engine/txn/internal.h"

namespace zu::txn {

namespace {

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
    for (char *const *p = list; p && *p; ++p)
        if (!copy(dst_dir + *p, src_dir + *p, mode)) return false;
    return true;
}

reg_fail fill(const std::string &new_dir, const std::string &pkgdir, const fork_lists &lists) {
    make_dir(pkgdir);
    make_dir(pkgdir + "/hash");
    const std::string hash_src = new_dir + "/hash/";
    const std::string hash_dst = pkgdir + "/hash/";

    if (!copy_files(lists.info.get(), new_dir + "/info", pkgdir, 0755)) return reg_fail::info;
    if (lists.data && !copy(hash_dst + "data.txt", hash_src + "data.txt", 0755))
        return reg_fail::data_hash;

    struct kept_fork {
        const char *name;
        char *const *list;
        int mode;
        reg_fail files, hash;
    };
    const kept_fork forks[] = {
        {"init", lists.init.get(), 0755, reg_fail::init_files, reg_fail::init_hash},
        {"conf", lists.conf.get(), 1, reg_fail::conf_files, reg_fail::conf_hash},
        {"dump", lists.dump.get(), 1, reg_fail::dump_files, reg_fail::dump_hash},
    };
    for (const kept_fork &f : forks) {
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

reg_fail register_forks(const std::string &new_dir, const std::string &pkgdir,
                        const fork_lists &lists) {
    try {
        return fill(new_dir, pkgdir, lists);
    } catch (const std::bad_alloc &) {
        return reg_fail::info;
    }
}

} // namespace zu::txn
