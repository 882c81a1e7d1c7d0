// One package transaction: the staged package is unpacked and checked against what was
// signed, its scripts run, its data files are written with a backup of what they replace,
// its links and modes applied, its registration built beside the inventory and committed,
// and its configuration script scheduled for the end of the request. An install is the case
// without an old version; an update also takes away the files of the old version that the
// new one no longer has and weighs each configuration file against what the old one
// shipped. Until the commit any failure puts the system back from the backups.
#ifndef ZUM_ENGINE_TXN_PACKAGE_TRANSACTION_H
#define ZUM_ENGINE_TXN_PACKAGE_TRANSACTION_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/plan.h"
#include "engine/txn/commit.h"
#include "engine/txn/forks.h"
#include "engine/txn/package/direct_data.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/stage_paths.h"
#include "engine/txn/undo_plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::txn {

// What an install and an update say in words of their own (each a format of zlog).
struct package_words {
    const char *fn;           // the public function, which begins most messages
    const char *doing;        // "installing %s" (name)
    const char *check_failed; // file, directory
    const char *pre_failed;
    const char *post_failed;
    const char *copy_failed; // source, system path
};

class package_txn {
  public:
    // old_zui: the installed version an update replaces; NULL for an install. requester:
    // whom an install is for (the package itself when requested).
    package_txn(zum_handle *h, zut *item, const zuk_info *old_zui, const zuk_info *new_zui,
                const char *requester, int verbose);
    package_txn(const package_txn &) = delete;
    package_txn &operator=(const package_txn &) = delete;

    // 0, or the failing step's result with the system as it was before (or, when a backup
    // could not be restored, the journal left for the next recovery).
    int run();
    // Undoes what run() changed when it was cut short by an exception.
    void abandon();

  private:
    bool updating() const { return old_ != nullptr; }
    const char *fn() const { return words_.fn; }

    // Steps, in their order.
    int unpack();
    int add_script(bool pre);
    int choose_files();
    bool journal_copy();
    bool write_files();
    bool write_data();
    // The directories of dirs_ the unpacking made or that are missing, in their order.
    std::vector<std::string> made_and_missing_dirs() const;
    bool place_conf();
    void apply_links_and_modes();
    bool build_registration();
    bool record_dirs();
    int commit();
    bool place_install();
    bool begin_swap(bool had_index);
    int complete_update(bool had_index);
    void schedule_configuration();
    void finish(commit_result result);

    // Removes the data files unpacked beside their paths and the directories made for them.
    void drop_unpacked();
    // Ends a transaction that changed nothing on the system; rc.
    int give_up(int rc);
    // Puts the system back from the backups and drops what was built; -1.
    int roll_back();
    // Removes the registration being built (and an install's file index already placed).
    void drop_registration();
    // The registration built at installed/.NAME.new, once everything the commit makes
    // visible is on disk; nullopt after an ERROR.
    std::optional<zu::journal::identity> flushed_registration();

    zum_handle *h_;
    zut *item_;
    const zuk_info *old_;
    const zuk_info *new_;
    const char *requester_;
    int verbose_;
    const package_words &words_;
    zu::unique_zui signed_; // the signed description of the new version, once unpacked
    stage_paths stage_;
    std::string name_;
    std::string puname_;
    zu::journal::writer journal_;
    direct_data direct_{journal_}; // the data files written beside their paths
    fork_lists lists_;
    zu::unique_arr old_files_, del_, add_;
    beside_data besides_;
    // The new versions written beside the configuration files an update kept.
    std::vector<std::string> conf_new_;
    std::vector<fork_dir> dirs_;     // the directories of the new version's data fork
    std::vector<std::string> prune_; // an update's directories that go once committed
    std::size_t written_ = 0;        // the data files of add_ written so far
    bool changing_ = false;          // files of the system may have changed
    bool building_ = false;          // the new registration is being built
    bool committed_ = false;         // the commit has begun: completed, never undone
    zu::journal::identity reg_;      // the new registration, once the commit has begun
};

// Runs the transaction at the C boundary: an exception undoes it and becomes -1.
int run_package(zum_handle *h, zut *item, const zuk_info *old_zui, const zuk_info *new_zui,
                const char *requester, int verbose);

} // namespace zu::txn

#endif
