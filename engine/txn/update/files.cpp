// Which data files an update writes and which files of the old version it removes, and the
// removal of those obsolete files with a backup of each.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/backups.h"
#include "engine/txn/conflict_question.h"
#include "engine/txn/owners.h"
#include "engine/txn/update/internal.h"
#include "engine/update.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist_util.h"

namespace {

using path_set = std::unordered_set<std::string_view>;
using zu::txn::conflict_answer;

// Sorts the files of an update into those to write and those to remove, and later removes the
// second group with a backup of each. choose_files calls zum_chk_local_update, where decide runs
// choose_add on the new data paths and then looks for old paths that the new version dropped.
// remove_obsolete works on such a list afterwards and stops at the first path it cannot back up.
// The sets and working lists are views into the callers' strings, so those strings must stay alive
// and unchanged while decide runs.
path_set set_of(char *const *list) {
    path_set out;
    if (!list) return out;
    for (char *const *p = list; *p; ++p) out.insert(*p);
    return out;
}

// Acts on the user's answer for a data file at path that belongs to no package.
bool answered(conflict_answer answer, const char *path, std::vector<std::string_view> &adds) {
    switch (answer) {
    case conflict_answer::replace:
        adds.push_back(path);
        zlog(LOG_LVL_DEBUG,
             "zum_chk_local_update: %s is on disk, but does not belong to any package, will "
             "overwrite",
             path);
        return true;
    // True without an entry in adds: the update goes on and the user's file is not written.
    case conflict_answer::leave:
        zlog(LOG_LVL_DEBUG,
             "zum_chk_local_update: %s is on disk, but does not belong to any package, skipping",
             path);
        return true;
    case conflict_answer::abort:
        break;
    }
    zlog(LOG_LVL_ERROR,
         "aborting installation on already existing file not belonging to any package");
    return false;
}

// Whether the new data file at path is written (into adds); false when the update must stop.
bool choose_add(zum_handle *h, const path_set &old_set, zu::txn::conflict_question &question,
                const char *path, std::vector<std::string_view> &adds) {
    const bool on_disk = zu::sys::exists(path);
    zlog(LOG_LVL_DEBUG, "zum_chk_local_update: Checking for local existence of %s", path);
    if (!on_disk) {
        adds.push_back(path);
        zlog(LOG_LVL_DEBUG, "zum_chk_local_update: %s is not on disk, adding it to add_files",
             path);
        return true;
    }
    // This test must come before the owner lookup: the installed package's own files would
    // otherwise be taken for a conflict as soon as owner_of named an owner.
    if (old_set.count(path)) {
        adds.push_back(path);
        zlog(LOG_LVL_DEBUG,
             "zum_chk_local_update: %s is on disk and belongs to the old package, adding it "
             "to add_files",
             path);
        return true;
    }
    // A file with an owner stops the update without a question; the user is asked only about files
    // that no package owns.
    const std::string owner = zu::txn::owner_of(h, path);
    if (!owner.empty()) {
        zlog(LOG_LVL_ERROR,
             "zum_chk_local_update: %s is on disk and belongs to package %s, aborting", path,
             owner.c_str());
        return false;
    }
    return answered(question.ask(path), path, adds);
}

int decide(zum_handle *h, char **old_files, char **data, char ***del, char ***add) {
    // With neither list there is nothing to decide, and both results stay null.
    if (!old_files && !data) return 0;
    const path_set old_set = set_of(old_files);
    const path_set data_set = set_of(data);
    std::vector<std::string_view> adds, dels;
    zu::txn::conflict_question question;
    for (char **p = data; p && *p; ++p)
        if (!choose_add(h, old_set, question, *p, adds)) return -1;
    for (char **p = old_files; p && *p; ++p) {
        // For example, with old files /a, /b and /c, new data /b and /d, and /c already gone from
        // disk, only /a is put in dels: /b is still shipped and /c needs no removal.
        if (data_set.count(*p) || !zu::sys::exists(*p)) continue;
        dels.push_back(*p);
        zlog(LOG_LVL_DEBUG, "zum_chk_local_update: %s is not in new files, adding it to del_files",
             *p);
    }
    // A null input list gives a null result, while a list with nothing chosen still goes through
    // make_arr. Both arrays stay owned here until the two are built, so a failure on the second
    // frees the first.
    zu::unique_arr del_arr(old_files ? zu::make_arr(dels) : nullptr);
    zu::unique_arr add_arr(data ? zu::make_arr(adds) : nullptr);
    *del = del_arr.release();
    *add = add_arr.release();
    return 0;
}

} // namespace

namespace zu::update {

int choose_files(zum_handle *h, char **old_files, char **data, zu::unique_arr &del,
                 zu::unique_arr &add) {
    char **raw_del = nullptr, **raw_add = nullptr;
    const int rc = zum_chk_local_update(h, old_files, data, &raw_del, &raw_add);
    // Ownership is taken before rc is looked at, so del and add lose their earlier contents even
    // when the check failed.
    del.reset(raw_del);
    add.reset(raw_add);
    if (rc != 0) zlog(LOG_LVL_ERROR, "Failure processing update, rc=%d", rc);
    return rc;
}

bool remove_obsolete(char *const *del, const std::string &old_dir) {
    for (char *const *p = del; p && *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found %s to delete", path);
        // A path that is already gone needs neither backup nor removal, so it is not a failure.
        if (!zu::sys::exists(path)) continue;
        // Each path begins with a slash, so the backup tree mirrors the system: old_dir /s/old and
        // path /etc/a give /s/old/etc/a.
        const std::string backup = old_dir + path;
        // The backup must be listed before the file goes: the rollback restores only what
        // the index names. Same file system: the backup is the file itself, no data copied.
        bool saved = zu::txn::has_backup(old_dir, path) || zu::txn::link_backup(path, old_dir);
        // The copy is the fallback for when no backup exists yet and link_backup could not make
        // one. It has to be recorded separately, and a copy that could not be recorded counts as
        // not saved, which keeps the file in place.
        if (!saved && zum_zuf_copy_ex(backup.c_str(), path, nullptr, 1, ZUF_SRC_SYS) >= 0) {
            saved = true;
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
        // A failed removal only warns: the backup is already listed, and the old file simply stays
        // on the system while the loop goes on.
        if (int err = zu::sys::remove(path))
            zlog(LOG_LVL_WARNING, "Failed to remove old file %s: %s, continuing", path,
                 std::strerror(err));
    }
    return true;
}

} // namespace zu::update

// Both results are set to null before any work, so a caller that gets -1 from the decision has
// nothing to free. If either result pointer is itself null, the call returns -1 and touches
// neither.
extern "C" int zum_chk_local_update(zum_handle *h, char **old_files, char **data, char ***del,
                                    char ***add) {
    if (!del || !add) return -1;
    *del = nullptr;
    *add = nullptr;
    // The lists are set only once both are complete.
    return zu::c_boundary(-1, [&] { return decide(h, old_files, data, del, add); });
}
