// Which data files an update writes and which files of the old version it removes, and the
// removal of those obsolete files with a backup of each.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/internal.h"
#include "engine/txn/update/internal.h"
#include "engine/update.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist_util.h"
#include "ui/zumui.h"

namespace {

using path_set = std::unordered_set<std::string_view>;

path_set set_of(char *const *list) {
    path_set out;
    if (!list) return out;
    for (char *const *p = list; *p; ++p) out.insert(*p);
    return out;
}

enum class answer { replace, leave, abort };

// The conflict question for a file of no package; "L" and "R" stand for the rest of the
// package's files.
class conflict_asker {
  public:
    answer ask(const char *path) {
        if (standing_ != answer::abort) return standing_;
        zu::unique_ekva choices(ekva_new(5, EKVA_DUPS));
        for (auto [key, text] :
             {std::pair{"l", "leave existing file"}, std::pair{"L", "leave all existing files"},
              std::pair{"r", "replace existing file"}, std::pair{"R", "replace all existing files"},
              std::pair{"a", "abort installation"}}) {
            ekva *rec = choices.release();
            const int ok = ekva_addval(&rec, key, text, EKVA_APPEND);
            choices.reset(rec);
            if (!ok) return answer::abort;
        }
        const std::string title = "The file " + std::string(path) +
                                  " already exists on the filesystem. Choose your action";
        const char *got = zumui_select(zumui, title.c_str(), choices.get(), "r", 0);
        if (!got) return answer::abort;
        const std::string_view key(got);
        if (key == "L") standing_ = answer::leave;
        if (key == "R") standing_ = answer::replace;
        if (key == "l" || key == "L") return answer::leave;
        if (key == "r" || key == "R") return answer::replace;
        return answer::abort;
    }

  private:
    answer standing_ = answer::abort; // abort: no standing answer yet
};

int decide(zum_handle *h, char **old_files, char **data, char ***del, char ***add) {
    if (!old_files && !data) return 0;
    const path_set old_set = set_of(old_files);
    const path_set data_set = set_of(data);
    std::vector<std::string_view> adds, dels;
    conflict_asker asker;

    for (char **p = data; p && *p; ++p) {
        const char *path = *p;
        const bool on_disk = zu::sys::exists(path);
        zlog(LOG_LVL_DEBUG, "zum_chk_local_update: Checking for local existence of %s", path);
        if (!on_disk) {
            adds.push_back(path);
            zlog(LOG_LVL_DEBUG, "zum_chk_local_update: %s is not on disk, adding it to add_files",
                 path);
            continue;
        }
        if (old_set.count(path)) {
            adds.push_back(path);
            zlog(LOG_LVL_DEBUG,
                 "zum_chk_local_update: %s is on disk and belongs to the old package, adding it "
                 "to add_files",
                 path);
            continue;
        }
        const std::string owner = zu::txn::owner_of(h, path);
        if (!owner.empty()) {
            zlog(LOG_LVL_ERROR,
                 "zum_chk_local_update: %s is on disk and belongs to package %s, aborting", path,
                 owner.c_str());
            return -1;
        }
        switch (asker.ask(path)) {
        case answer::replace:
            adds.push_back(path);
            zlog(LOG_LVL_DEBUG,
                 "zum_chk_local_update: %s is on disk, but does not belong to any package, will "
                 "overwrite",
                 path);
            break;
        case answer::leave:
            zlog(LOG_LVL_DEBUG,
                 "zum_chk_local_update: %s is on disk, but does not belong to any package, "
                 "skipping",
                 path);
            break;
        case answer::abort:
            zlog(LOG_LVL_ERROR,
                 "aborting installation on already existing file not belonging to any package");
            return -1;
        }
    }

    for (char **p = old_files; p && *p; ++p) {
        if (data_set.count(*p) || !zu::sys::exists(*p)) continue;
        dels.push_back(*p);
        zlog(LOG_LVL_DEBUG, "zum_chk_local_update: %s is not in new files, adding it to del_files",
             *p);
    }

    zu::unique_arr del_arr(old_files ? zu::make_arr(dels) : nullptr);
    zu::unique_arr add_arr(data ? zu::make_arr(adds) : nullptr);
    *del = del_arr.release();
    *add = add_arr.release();
    return 0;
}

} // namespace

namespace zu::update {

bool remove_obsolete(char *const *del, const std::string &old_dir) {
    for (char *const *p = del; p && *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found %s to delete", path);
        if (!zu::sys::exists(path)) continue;
        const std::string backup = old_dir + path;
        // The backup must be listed before the file goes: the rollback restores only what
        // the index names.
        bool saved = zum_zuf_copy_ex(backup.c_str(), path, nullptr, 1, ZUF_SRC_SYS) >= 0;
        if (saved) {
            if (int err = zu::txn::record_backup(old_dir, path)) {
                zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to record %s in %s/index.txt: %s", path,
                     old_dir.c_str(), std::strerror(err));
                saved = false;
            }
        }
        if (!saved) {
            zlog(LOG_LVL_ERROR,
                 "Failure backing up previous version of %s, will rollback and abort.", path);
            return false;
        }
        if (int err = zu::sys::remove(path))
            zlog(LOG_LVL_WARNING, "Failed to remove old file %s: %s, continuing", path,
                 std::strerror(err));
    }
    return true;
}

} // namespace zu::update

extern "C" int zum_chk_local_update(zum_handle *h, char **old_files, char **data, char ***del,
                                    char ***add) {
    if (!del || !add) return -1;
    *del = nullptr;
    *add = nullptr;
    try {
        return decide(h, old_files, data, del, add);
    } catch (const std::bad_alloc &) {
        *del = nullptr;
        *add = nullptr;
        return -1;
    }
}
