// The course of one package transaction and how it ends when it fails.
#include "engine/txn/package/transaction.h"

#include <cstring>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/scripts.h"
#include "engine/txn/backups.h"
#include "engine/txn/c_api.h"
#include "engine/txn/registration.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

// Drives one install or update from journal to commit; whether old_ is null picks the wording and
// the branches. Failures end by stage: unpack() cleans up after itself, later steps before the
// copy go through give_up(), and those after it through roll_back(). Exceptions reach abandon(),
// which uses the progress flags to choose how much to undo.
const package_words install_words = {
    "zum_install_zuk",
    "installing %s",
    "zum_install_zuk: Failure checking info files for %s in %s",
    "zum_install_zuk: pre-install script got an error, aborting",
    "zum_install_zuk: post-install script got an error, aborting",
    "zum_install_zuk: Failed to install %s to %s",
};

const package_words update_words = {
    "zum_update_zuk",
    "updating %s",
    "zum_update_zuk: Failure checking files for %s in %s",
    "Pre-Install script ended with errors, aborting update",
    "Post-Install script ended with errors, aborting update",
    "Failure installing %s to %s",
};

} // namespace

package_txn::package_txn(zum_handle *h, zut *item, const zuk_info *old_zui, const zuk_info *new_zui,
                         const char *requester, int verbose)
    : h_(h), item_(item), old_(old_zui), new_(new_zui), requester_(requester), verbose_(verbose),
      words_(old_zui ? update_words : install_words), stage_(stage_of(h, new_zui)),
      name_(new_zui->name), puname_(zuk_puname(new_zui)), journal_(h, words_.fn) {}

int package_txn::run() {
    have_so = 0;
    const auto kind = updating() ? zu::journal::txn_kind::update : zu::journal::txn_kind::install;
    if (!journal_.begin(kind, name_, puname_)) return -1;
    // Returned without give_up(): unpack() has already dropped its data files and finished the
    // journal on each of its failure paths.
    if (int rc = unpack(); rc != 0) return rc;
    if (updating()) old_files_.reset(zum_zul_file_list(h_, old_));
    if (int rc = add_script(true); rc != 0) return give_up(rc);
    if (int rc = choose_files(); rc != 0) return give_up(rc);
    if (verbose_) zlog(LOG_LVL_INFO, words_.doing, name_.c_str());
    if (!journal_copy()) return give_up(-1);
    // Set before the first write, so that an exception halfway through write_files() makes
    // abandon() restore the backups instead of only dropping temporary files.
    changing_ = true;
    if (!write_files()) return roll_back();
    apply_links_and_modes();
    if (int rc = add_script(false); rc != 0) {
        // The -1 of roll_back() is dropped here: if the script ends with 3, an install returns 3
        // and an update -1.
        roll_back();
        return updating() ? -1 : rc;
    }
    return commit();
}

// The journal is finished last, so a run cut short during the removal still leaves it for
// recovery.
int package_txn::give_up(int rc) {
    drop_unpacked();
    zum_zuf_rmdir(stage_.stage.c_str());
    journal_.finish();
    return rc;
}

// written_ counts completed copies only: when the third file of add_ fails, it is 2.
int package_txn::roll_back() {
    direct_.drop_temps();
    // Without every backup back the journal stays, so that the next recovery tries again.
    const bool restored = zu::txn::roll_back(stage_, add_.get(), written_, besides_);
    direct_.drop_made_dirs();
    if (restored) journal_.finish();
    return -1;
}

void package_txn::drop_registration() {
    // An install's file index is moved into place just before its registration.
    if (!updating()) unplace_index(h_, name_.c_str());
    drop_new(h_, name_.c_str());
}

// Past the commit nothing may be undone, so that test comes first.
void package_txn::abandon() {
    if (committed_) return;
    // The journal stays for the next recovery, which removes the rest.
    if (!changing_) return direct_.drop_temps();
    if (building_) drop_registration();
    roll_back();
}

int run_package(zum_handle *h, zut *item, const zuk_info *old_zui, const zuk_info *new_zui,
                const char *requester, int verbose) {
    return c_api(old_zui ? update_words.fn : install_words.fn, [&] {
        package_txn txn(h, item, old_zui, new_zui, requester, verbose);
        try {
            return txn.run();
        } catch (...) {
            txn.abandon();
            throw;
        }
    });
}

} // namespace zu::txn
