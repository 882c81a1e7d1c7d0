// The package files of a repository as they lie on disk: a scan of a directory without an
// index, and the check of what an index lists, both made when the cache is rebuilt.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "backends/zuc-dirs/zd_internal.h"
#include "engine/zuf.h"
#include "foundation/handles.h"

namespace zucdirs {

namespace {

constexpr std::string_view kSuffix = ".zuk";

bool has_package_suffix(std::string_view name) {
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

void set_uri(char *&field, const std::string &value) {
    char *copy = strdup(value.c_str());
    if (!copy) throw std::bad_alloc();
    std::free(field);
    field = copy;
}

// The record of the package file name in repo, read from its header and hashed; NULL
// after a warning when it is no readable package.
zu::unique_zui package_record(log_handle *log, const repository &repo, const std::string &name) {
    const std::string path = repo.real + "/" + name;
    zu::unique_zui rec(zum_zuf_info(nullptr, path.c_str(), 0));
    if (!rec) {
        note(log, LOG_LVL_WARNING, "zuc-dirs: Skipping %s, not a readable package file",
             path.c_str());
        return nullptr;
    }
    if (!rec->file_hash) {
        note(log, LOG_LVL_WARNING, "zuc-dirs: Skipping %s, it could not be hashed", path.c_str());
        return nullptr;
    }
    set_uri(rec->rel_uri, name);
    set_uri(rec->abs_uri, path);
    return rec;
}

} // namespace

record_list scan_repository(log_handle *log, const repository &repo, bool &readable) {
    readable = false;
    record_list out;
    zu::unique_dir d(opendir(repo.real.c_str()));
    if (!d) {
        const int err = errno;
        note(log, LOG_LVL_WARNING, "zuc-dirs: Cannot read repository %s: %s", repo.dir.c_str(),
             std::strerror(err));
        return out;
    }
    readable = true;
    // Links are not followed: the file read must be the one inside the repository.
    std::vector<std::string> names;
    while (const dirent *e = readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (!has_package_suffix(name) || !plain_name(name)) continue;
        struct stat st {};
        if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        if (zu::unique_zui rec = package_record(log, repo, name)) out.push_back(std::move(rec));
    note(log, LOG_LVL_INFO, "zuc-dirs: %zu package files found in %s", out.size(),
         repo.dir.c_str());
    return out;
}

record_list check_listed(log_handle *log, const repository &repo, record_list listed,
                         bool signed_index) {
    record_list out;
    out.reserve(listed.size());
    std::unordered_set<std::string> seen;
    for (zu::unique_zui &rec : listed) {
        const std::string name = rec->rel_uri;
        if (!seen.insert(name).second) {
            note(log, LOG_LVL_WARNING, "zuc-dirs: %s is listed twice in the index of %s, dropped",
                 name.c_str(), repo.dir.c_str());
            continue;
        }
        struct stat st {};
        if (fstatat(AT_FDCWD, rec->abs_uri, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            note(log, LOG_LVL_WARNING, "zuc-dirs: %s listed in the index of %s: %s, dropped",
                 name.c_str(), repo.dir.c_str(), std::strerror(err));
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            note(log, LOG_LVL_WARNING,
                 "zuc-dirs: %s listed in the index of %s is not a regular file, dropped",
                 name.c_str(), repo.dir.c_str());
            continue;
        }
        if (static_cast<int64_t>(st.st_size) != rec->file_size && signed_index) {
            // What the signer did not vouch for is not offered.
            note(log, LOG_LVL_WARNING, "zuc-dirs: %s differs from the signed index of %s, dropped",
                 name.c_str(), repo.dir.c_str());
            continue;
        }
        if (static_cast<int64_t>(st.st_size) != rec->file_size) {
            // A file replaced after indexing: its own header and hash are the truth.
            note(log, LOG_LVL_INFO, "zuc-dirs: %s changed since the index of %s was written",
                 name.c_str(), repo.dir.c_str());
            if (zu::unique_zui fresh = package_record(log, repo, name))
                out.push_back(std::move(fresh));
            continue;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

} // namespace zucdirs
