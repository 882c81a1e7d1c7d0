// The first step of a package transaction: the staged file unpacked, its forks checked
// against its hash lists, and its header against what was signed.
#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/package_file/data_sink.h"
#include "engine/txn/agreement.h"
#include "engine/txn/package/transaction.h"
#include "engine/zuf.h"
#include "foundation/log.h"

namespace zu::txn {

int package_txn::unpack() {
    zlog(LOG_LVL_DEBUG, "%s: Will unpack %s to %s", fn(), stage_.file.c_str(),
         stage_.new_dir.c_str());
    // A stage directory left by an interrupted run would mix stale files into the check and
    // stale backups into a rollback. Any journal of that run was settled by begin().
    zum_zuf_rmdir(stage_.stage.c_str());
    for (const std::string &dir : {stage_.new_dir, stage_.old_dir}) {
        std::string path = dir;
        zum_zuf_mkdir(path.data(), 0755);
    }
    if (verbose_) zlog(LOG_LVL_INFO, "unpacking %s.zuk", puname_.c_str());
    // The data files go straight beside their paths; the rest into the stage.
    if (int rc = zu::zuf::extract_to(h_, stage_.file.c_str(), stage_.new_dir.c_str(), direct_);
        rc != 0) {
        zlog(LOG_LVL_ERROR, "%s: Failure unpacking %s to %s", fn(), stage_.file.c_str(),
             stage_.new_dir.c_str());
        // What was unpacked before the refusal must not stay behind filling the disk; the
        // rest of the stage is left for the clean-up, as it was.
        drop_unpacked();
        zum_zuf_rmdir(stage_.new_dir.c_str());
        journal_.finish();
        return rc;
    }
    if (verbose_) zlog(LOG_LVL_INFO, "verifying %s", puname_.c_str());
    if (int rc = check_forks(stage_.new_dir, lists_, &direct_.written()); rc != 0) {
        zlog(LOG_LVL_ERROR, words_.check_failed, stage_.file.c_str(), stage_.new_dir.c_str());
        drop_unpacked();
        journal_.finish();
        return rc;
    }
    // From here on the package is described by what was signed, never by its header.
    signed_ = signed_record(fn(), stage_.file, stage_.new_dir, new_);
    if (!signed_) return give_up(-1);
    new_ = signed_.get();
    return 0;
}

void package_txn::drop_unpacked() {
    direct_.drop_temps();
    direct_.drop_made_dirs();
}

} // namespace zu::txn
