// The end of a package transaction: its registration built beside the inventory and made
// the package's entry (an install renames it into place, an update swaps it with the old
// one), then what follows a commit.
#include <cerrno>
#include <cstring>

#include "engine/fileops.h"
#include "engine/inventory/conf_new.h"
#include "engine/progress.h"
#include "engine/scripts_internal.h"
#include "engine/txn/durable.h"
#include "engine/txn/install/internal.h"
#include "engine/txn/owners.h"
#include "engine/txn/package/transaction.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/registration.h"
#include "engine/txn/update/internal.h"
#include "foundation/log.h"

namespace zu::txn {

int package_txn::commit() {
    const bool had_index =
        updating() && zu::journal::identity_of(file_index(h_, name_)).has_value();
    building_ = true;
    if (!build_registration() || !record_dirs() ||
        !(updating() ? begin_swap(had_index) : place_install())) {
        drop_registration();
        return roll_back();
    }
    if (updating()) return complete_update(had_index);
    finish(commit_result::done);
    return 0;
}

bool package_txn::build_registration() {
    if (updating())
        return zu::update::build_registration(h_, old_, new_, stage_.new_dir, lists_, add_.get());
    return zu::install::register_package(h_, new_, requester_, stage_, lists_, add_.get());
}

bool package_txn::record_dirs() {
    if (!write_dirs_record(package_dir(h_, new_name(name_.c_str())), dirs_)) {
        zlog(LOG_LVL_ERROR, "%s: Failed to write the list of directories of %s", fn(),
             name_.c_str());
        return false;
    }
    // The old version's directories that the new one has not go once the swap is done,
    // when nothing is left in them and no other package has them.
    if (updating())
        prune_ =
            dirs_to_prune(h_, name_.c_str(), dirs_not_in(owned_dirs(h_, name_.c_str()), dirs_));
    return true;
}

std::optional<zu::journal::identity> package_txn::flushed_registration() {
    const std::optional<zu::journal::identity> reg =
        zu::journal::identity_of(package_dir(h_, new_name(name_.c_str())));
    if (!reg) return std::nullopt;
    // Whatever the commit makes visible must be on disk before it, so that a power cut after
    // it finds whole files. The unpacked package is all in place now; removed before the
    // flush, its copy is never written to disk at all.
    zum_zuf_rmdir(stage_.new_dir.c_str());
    if (!zu::durable::commit_point(h_, direct_.file_systems())) {
        zlog(LOG_LVL_ERROR, "%s: Failed to flush the files of %s to disk: %s", fn(), name_.c_str(),
             std::strerror(errno));
        return std::nullopt;
    }
    return reg;
}

bool package_txn::place_install() {
    const std::optional<zu::journal::identity> reg = flushed_registration();
    // The journal says which directory is being moved, so that a recovery can tell whether
    // the rename happened.
    if (!reg || !journal_.enter_registration(*reg)) return false;
    if (!place_registration(h_, fn(), name_.c_str(), *reg)) return false;
    committed_ = true;
    return true;
}

bool package_txn::begin_swap(bool had_index) {
    const std::optional<zu::journal::identity> reg = flushed_registration();
    if (!reg || !journal_.note_prune(prune_) ||
        !journal_.enter_swap(*reg, add_ != nullptr, had_index))
        return false;
    reg_ = *reg;
    committed_ = true;
    return true;
}

int package_txn::complete_update(bool had_index) {
    // From the swap on the update is completed, here or by the next recovery.
    const commit_result swap = complete_swap(h_, fn(), name_.c_str(), reg_, add_ != nullptr);
    if (swap != commit_result::failed) {
        finish(swap);
        return 0;
    }
    const std::string pkgdir = package_dir(h_, name_);
    if (zu::journal::identity_of(pkgdir) == reg_ || !zu::journal::identity_of(pkgdir)) {
        zlog(LOG_LVL_ERROR, "%s: the swap of %s did not finish; the next recovery completes it",
             fn(), name_.c_str());
        return -1;
    }
    // The directories were not swapped: nothing visible changed but the file index, which
    // goes back, and the update is undone like any failure.
    journal_.enter(zu::journal::step::rollback);
    unswap_index(h_, fn(), name_.c_str(), had_index);
    drop_new(h_, name_.c_str());
    return roll_back();
}

void package_txn::schedule_configuration() {
    if (!item_ || !has_entry(lists_.init.get(), "/99-cfg.sh")) return;
    if (!item_->cfg_scripts) item_->cfg_scripts = ekva_init(10);
    // One entry a package: its configuration script runs once, for the version installed last.
    if (item_->cfg_scripts &&
        ekva_addval(&item_->cfg_scripts, name_.c_str(), "99-cfg.sh", EKVA_REPLACE))
        zlog(LOG_LVL_DEBUG, "%s: Found 99-cfg, registered", fn());
}

void package_txn::finish(commit_result result) {
    owner_update(name_, add_.get());
    dir_index_update(name_, false);
    for (const std::string &beside : conf_new_)
        zum_conf_kept(
            beside.substr(0, beside.size() - zu::inventory::conf_new_suffix.size()).c_str(),
            beside.c_str());
    remove_empty_dirs(prune_);
    zu::scripts::refresh_library_cache(fn());
    schedule_configuration();
    zum_zuf_rmdir(stage_.stage.c_str());
    if (result == commit_result::done)
        journal_.finish();
    else
        zlog(LOG_LVL_WARNING,
             "%s: what is left of the old registration of %s is removed by the next recovery", fn(),
             name_.c_str());
}

} // namespace zu::txn
