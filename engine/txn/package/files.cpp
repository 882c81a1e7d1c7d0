// The files of a package transaction: which data files it writes, the journal of what it
// creates, the data and configuration files written with backups, then links and modes.
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/inventory/conf_new.h"
#include "engine/txn/backups.h"
#include "engine/txn/install/internal.h"
#include "engine/txn/mode_list.h"
#include "engine/txn/package/transaction.h"
#include "engine/txn/package_script.h"
#include "engine/txn/update/internal.h"
#include "foundation/log.h"

namespace zu::txn {

int package_txn::choose_files() {
    if (updating())
        return zu::update::choose_files(h_, old_files_.get(), lists_.data.get(), del_, add_);
    return zu::install::choose_files(h_, lists_.data.get(), add_);
}

bool package_txn::journal_copy() {
    besides_ = plan_beside_data(stage_.new_dir, lists_);
    if (updating()) {
        const std::vector<std::string> news = zu::update::conf_new_to_create(lists_.conf.get());
        besides_.created.insert(besides_.created.end(), news.begin(), news.end());
    }
    dirs_ = data_dirs(stage_.new_dir);
    besides_.made_dirs = made_and_missing_dirs();
    std::vector<std::string> created = paths_to_create(add_.get(), nullptr);
    created.insert(created.end(), besides_.created.begin(), besides_.created.end());
    return journal_.enter_copy(created, besides_.relinked, besides_.made_dirs);
}

bool package_txn::write_files() {
    // What the step replaces or removes is saved and on disk before any of it changes.
    std::vector<std::string> besides;
    for (char **p = lists_.conf.get(); p && *p; ++p)
        besides.push_back(zu::inventory::conf_new_of(*p));
    if (!save_before_step(h_, fn(), stage_.old_dir, {del_.get(), add_.get(), lists_.conf.get()},
                          besides))
        return false;
    if (updating() && !zu::update::remove_obsolete(del_.get(), stage_.old_dir)) return false;
    // Every directory of the data fork, empty ones too, before the files that go in them;
    // those the unpacking made are there.
    const std::vector<std::string> &early = direct_.made_dirs();
    const std::unordered_set<std::string> made(early.begin(), early.end());
    std::vector<std::string> to_make;
    for (const std::string &dir : besides_.made_dirs)
        if (!made.contains(dir)) to_make.push_back(dir);
    return make_dirs(fn(), to_make) && write_data() && place_conf();
}

bool package_txn::write_data() {
    for (char **p = add_.get(); p && *p; ++p, ++written_) {
        const std::string src = stage_.new_dir + "/data" + *p;
        if (updating())
            zlog(LOG_LVL_DEBUG, "%s: Processing add_files[%d]", fn(), static_cast<int>(written_));
        zlog(LOG_LVL_DEBUG, "%s: copying %s to %s with backup of %s", fn(), src.c_str(), *p,
             stage_.old_dir.c_str());
        // The failed file is untouched or already removed with its backup listed.
        if (const std::string *temp = direct_.temp_of(*p)) {
            if (!place_with_backup(fn(), words_.copy_failed, *p, src, *temp, stage_.old_dir))
                return false;
            direct_.placed(*p);
        } else if (!copy_with_backup(fn(), words_.copy_failed, *p, src, stage_.old_dir)) {
            return false;
        }
    }
    // Those the transaction does not write (the user kept the system's) go.
    direct_.drop_temps();
    return true;
}

std::vector<std::string> package_txn::made_and_missing_dirs() const {
    // The unpacking made some already; they count as made by this copy step.
    const std::vector<std::string> &early = direct_.made_dirs();
    std::unordered_set<std::string> left(early.begin(), early.end());
    const std::vector<std::string> missing = missing_dirs(dirs_);
    const std::unordered_set<std::string> absent(missing.begin(), missing.end());
    std::vector<std::string> out;
    for (const fork_dir &d : dirs_)
        if (left.erase(d.path) || absent.contains(d.path)) out.push_back(d.path);
    for (const std::string &dir : early)
        if (left.contains(dir)) out.push_back(dir);
    return out;
}

bool package_txn::place_conf() {
    if (updating())
        return zu::update::place_conf(lists_.conf.get(), stage_.new_dir,
                                      package_dir(h_, old_->name), stage_.old_dir, verbose_,
                                      conf_new_);
    return zu::install::place_new_conf(lists_.conf.get(), stage_.new_dir, stage_.old_dir, verbose_);
}

void package_txn::apply_links_and_modes() {
    // The directories made get the payload's modes; those already there keep theirs.
    set_made_modes(fn(), dirs_, besides_.made_dirs);
    for (char **p = lists_.info.get(); p && *p; ++p) {
        const std::string entry = *p;
        if (entry == "/link.txt") {
            apply_link_list(fn(), stage_.new_dir + "/info/link.txt", true);
        } else if (entry == "/perm.txt") {
            zlog(LOG_LVL_DEBUG, "%s: Found perm.txt, calling zum_zuf_perms", fn());
            // Only to what write_data wrote and to the package's directories.
            const int rc = apply_mode_list(stage_.new_dir, add_.get(), lists_.data.get());
            zlog(LOG_LVL_DEBUG, "%s: rc of zum_zuf_perms: %d", fn(), rc);
        }
    }
}

} // namespace zu::txn
