// The fork check: every file unpacked from a package must be listed, with its content's
// hash and its exact path, in the package's hash list of that fork, and every file listed
// must have been unpacked; the mode list may name only what the package installs.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/scripts_internal.h"
#include "engine/txn/forks.h"
#include "engine/txn/mode_list.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/log.h"
#include "foundation/strlist_util.h"
#include "foundation/unique_fd.h"

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The entries of listed whose path no file of found has: a hash list that names a file the
// payload does not hold describes another package than the one unpacked. Each is logged.
int missing_from(ekva *listed, ekva *found, const char *fork) {
    std::unordered_set<std::string_view> present;
    for (ekva *e = found ? found + 1 : nullptr; e && *e; ++e)
        if ((*e)->value) present.insert((*e)->value);
    int missing = 0;
    for (ekva *e = listed + 1; *e; ++e) {
        if (!(*e)->value || present.contains((*e)->value)) continue;
        zlog(LOG_LVL_ERROR,
             "zum_chk_sub_files: %s%s, listed in %s.txt, is missing from the package", fork,
             (*e)->value, fork);
        ++missing;
    }
    return missing;
}

// For a fork without files: the count of files its hash list (when it has one) names.
int listed_but_missing(const char *dir, const char *fork) {
    ekva *raw_listed = nullptr;
    const int rc = zum_zuf_zuk_hashes(dir, fork, &raw_listed);
    zu::unique_ekva listed(raw_listed);
    // A list that cannot be read is judged where it matters, with a fork that has files.
    if (rc != 0 || !listed) return 0;
    return missing_from(listed.get(), nullptr, fork);
}

// Hash -> paths listed with it, so that a fork of many files is checked in linear time.
using hash_paths = std::unordered_map<std::string, std::vector<std::string_view>>;

hash_paths hashes_of(ekva *listed) {
    hash_paths by_hash;
    for (ekva *e = listed + 1; *e; ++e)
        if ((*e)->key && (*e)->value) by_hash[lower((*e)->key)].emplace_back((*e)->value);
    return by_hash;
}

// Whether one unpacked file (path with hash) is listed with that hash at that path.
bool verified(const hash_paths &by_hash, const char *fork, const char *path, const char *hash) {
    zlog(LOG_LVL_DEBUG, "zum_chk_sub_files: checking real file <%s>", path);
    zu::scripts::note_library_path(path);
    auto it = by_hash.find(lower(hash));
    if (it == by_hash.end()) {
        zlog(LOG_LVL_ERROR,
             "zum_chk_files: verify of %s%s failed: file not found in %s.txt or hashes do "
             "not match",
             fork, path, fork);
        return false;
    }
    bool match = false;
    for (std::string_view p : it->second)
        if (p == path) match = true;
    if (!match) {
        zlog(LOG_LVL_ERROR, "zum_chk_sub_files: verify of %s / %s failed: file not found in %s.txt",
             fork, path, fork);
        return false;
    }
    zlog(LOG_LVL_DEBUG, "zum_chk_sub_files: verify of %s%s succeeded: hash %s matches", fork, path,
         hash);
    return true;
}

// The count of unpacked files (found) that fail verification; those that pass go to passed.
int verify_found(ekva *found, const hash_paths &by_hash, const char *fork,
                 std::vector<std::string_view> &passed) {
    int errors = 0;
    for (ekva *e = found + 1; *e; ++e) {
        const char *path = (*e)->value ? (*e)->value : "";
        if (verified(by_hash, fork, path, (*e)->key ? (*e)->key : ""))
            passed.push_back(path);
        else
            ++errors;
    }
    return errors;
}

// Lists the files below the stage directory fd (whose path in the fork is at), and those of
// the fork written elsewhere (in, by directory): each directory's files in payload order
// (rank), wherever they were written, then its directories in the order the hash walk meets
// them in the stage.
void walk_order(int fd, const std::string &at,
                const std::unordered_map<std::string, std::vector<std::string_view>> &in,
                const std::function<std::size_t(const std::string &)> &rank,
                std::vector<std::string> &out) {
    std::vector<std::string> files, dirs;
    if (const auto it = in.find(at); it != in.end())
        for (std::string_view p : it->second) files.emplace_back(p);
    zu::unique_fd own(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    zu::unique_dir d(own ? ::fdopendir(own.get()) : nullptr);
    if (d) own.release();
    while (const dirent *e = d ? ::readdir(d.get()) : nullptr) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        (S_ISDIR(st.st_mode) ? dirs : files).push_back(e->d_name);
        if (!S_ISDIR(st.st_mode)) files.back() = at + "/" + files.back();
    }
    std::stable_sort(files.begin(), files.end(),
                     [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
    out.insert(out.end(), files.begin(), files.end());
    for (const std::string &name : dirs) {
        zu::unique_fd sub(::openat(::dirfd(d.get()), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) walk_order(sub.get(), at + "/" + name, in, rank, out);
    }
}

// The files found in the stage under root (found, may be NULL) and those written elsewhere,
// in the order the hash walk would have met them all in the stage; NULL when out of memory.
ekva *merged(const std::string &root, ekva *found, const zu::txn::written_data &data) {
    std::vector<std::pair<std::string, std::string>> all;
    for (ekva *e = found ? found + 1 : nullptr; e && *e; ++e)
        all.emplace_back((*e)->key ? (*e)->key : "", (*e)->value ? (*e)->value : "");
    all.insert(all.end(), data.hashed.begin(), data.hashed.end());
    std::unordered_map<std::string, std::vector<std::string_view>> in;
    for (const auto &[hash, path] : data.hashed)
        in[path.substr(0, path.rfind('/'))].push_back(path);
    std::unordered_map<std::string_view, std::size_t> in_payload;
    for (const std::string &p : data.order) in_payload.emplace(p, in_payload.size());
    const std::function<std::size_t(const std::string &)> payload_rank = [&](const std::string &p) {
        const auto it = in_payload.find(p);
        return it == in_payload.end() ? in_payload.size() : it->second;
    };
    std::vector<std::string> walked;
    if (zu::unique_fd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        top)
        walk_order(top.get(), "", in, payload_rank, walked);
    std::unordered_map<std::string_view, std::size_t> rank;
    for (const std::string &p : walked) rank.emplace(p, rank.size());
    const auto rank_of = [&](const std::string &path) {
        const auto it = rank.find(path);
        return it == rank.end() ? rank.size() : it->second;
    };
    std::stable_sort(all.begin(), all.end(), [&](const auto &a, const auto &b) {
        return rank_of(a.second) < rank_of(b.second);
    });
    ekva *out = ekva_new(ZUF_HASHLIST_CAP, ZUF_HASHLIST_MODE);
    if (!out) return nullptr;
    zu::ekva_detail::adder add(out);
    for (const auto &[hash, path] : all)
        if (!add.add(hash.c_str(), path.c_str(), EKVA_APPEND)) {
            ekva_free(out);
            return nullptr;
        }
    return out;
}

// data: the fork's files written elsewhere (may be NULL).
int check_fork(const char *dir, const char *fork, char ***list, const zu::txn::written_data *data) {
    const std::string root = std::string(dir) + "/" + fork;
    ekva *raw_found = nullptr;
    char *rel = nullptr;
    int rc = zum_zuf_hash_files(root.c_str(), &rel, &raw_found);
    std::free(rel);
    if (rc == 0 && data && !data->order.empty()) {
        ekva *all = merged(root, raw_found, *data);
        ekva_free(raw_found);
        raw_found = all;
        if (!all) rc = -1;
    }
    zu::unique_ekva found(raw_found);
    if (rc != 0) {
        zlog(LOG_LVL_WARNING, "zum_chk_sub_files: Failure hashing %s files", fork);
        return rc;
    }
    if (!found || ekva_nument(found.get()) == 0) {
        zlog(LOG_LVL_DEBUG, "zum_chk_sub_files: No files were found in %s", root.c_str());
        return listed_but_missing(dir, fork);
    }

    ekva *raw_listed = nullptr;
    rc = zum_zuf_zuk_hashes(dir, fork, &raw_listed);
    zu::unique_ekva listed(raw_listed);
    if (rc != 0 || !listed) {
        zlog(LOG_LVL_ERROR, "zum_chk_sub_files: Failure reading hash values for %s in package",
             fork);
        return rc != 0 ? rc : -1;
    }

    std::vector<std::string_view> passed;
    int errors = verify_found(found.get(), hashes_of(listed.get()), fork, passed);
    errors += missing_from(listed.get(), found.get(), fork);
    if (errors > 0) {
        zlog(LOG_LVL_DEBUG, "zum_chk_sub_files: verify of all files in %s failed. %d errors found",
             fork, errors);
        return errors;
    }
    *list = zu::make_arr(passed);
    if (!*list) return -1;
    zlog(LOG_LVL_DEBUG, "zum_chk_sub_files: verify of %d files in %s succeeded",
         static_cast<int>(passed.size()), fork);
    return 0;
}

struct fork_step {
    const char *name;
    char ***list;
};

int check_all(const char *dir, char ***data, char ***info, char ***init, char ***conf, char ***dump,
              const zu::txn::written_data *extra = nullptr) {
    const fork_step steps[] = {
        {"data", data}, {"info", info}, {"init", init}, {"conf", conf}, {"dump", dump}};
    for (const fork_step &s : steps) *s.list = nullptr;
    auto release = [&] {
        for (const fork_step &s : steps) {
            arr_free(*s.list);
            *s.list = nullptr;
        }
    };
    for (const fork_step &s : steps) {
        zlog(LOG_LVL_DEBUG, "zum_chk_all_files: checking %s files in %s", s.name, dir);
        int rc = s.list == data && extra
                     ? zu::c_boundary(-1, [&] { return check_fork(dir, s.name, s.list, extra); })
                     : zum_chk_sub_files(dir, s.name, s.list);
        // The description is what makes an installed package visible in the inventory.
        if (rc == 0 && s.list == info && !zu::txn::has_entry(*info, "/desc.txt")) {
            zlog(LOG_LVL_ERROR, "zum_chk_all_files: No package description info/desc.txt in %s",
                 dir);
            rc = -1;
        }
        if (rc == 0 && s.list == info)
            rc = zu::txn::check_mode_list(dir, *data, *info, extra ? &extra->made_dirs : nullptr);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "zum_chk_all_files: Failure checking %s files in %s", s.name, dir);
            release();
            return rc;
        }
    }
    return 0;
}

} // namespace

namespace zu::txn {

int check_forks(const std::string &new_dir, fork_lists &lists, const written_data *data_written) {
    char **data = nullptr, **info = nullptr, **init = nullptr, **conf = nullptr, **dump = nullptr;
    int rc = check_all(new_dir.c_str(), &data, &info, &init, &conf, &dump, data_written);
    lists.data.reset(data);
    lists.info.reset(info);
    lists.init.reset(init);
    lists.conf.reset(conf);
    lists.dump.reset(dump);
    return rc;
}

bool has_entry(char *const *list, std::string_view entry) {
    for (char *const *p = list; p && *p; ++p)
        if (entry == *p) return true;
    return false;
}

} // namespace zu::txn

extern "C" {

int zum_chk_sub_files(const char *dir, const char *fork, char ***list) {
    if (!list) return -1;
    *list = nullptr;
    if (!dir || !fork) return -1;
    // The list is set only once it is complete.
    return zu::c_boundary(-1, [&] { return check_fork(dir, fork, list, nullptr); });
}

int zum_chk_all_files(const char *dir, char ***data, char ***info, char ***init, char ***conf,
                      char ***dump) {
    if (!data || !info || !init || !conf || !dump) return -1;
    if (!dir) {
        *data = *info = *init = *conf = *dump = nullptr;
        return -1;
    }
    return check_all(dir, data, info, init, conf, dump);
}

} // extern "C"
