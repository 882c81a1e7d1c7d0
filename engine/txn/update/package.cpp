// One package update: the staged new version is unpacked and checked, its scripts run, the
// obsolete files of the old version go, the new files and configuration files are put in
// place with backups, and the new registration replaces the old one. Until the swap any
// failure restores the system from the backups.
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "engine/txn/commit.h"
#include "engine/txn/durable.h"
#include "engine/txn/internal.h"
#include "engine/txn/mode_list.h"
#include "engine/txn/update/internal.h"
#include "engine/update.h"
#include "engine/zuf.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zu::scripts::run_kind;

// The data files of add written so far: the first count of them.
struct written {
    char **add = nullptr;
    std::size_t count = 0;
};

class package_update {
  public:
    package_update(zum_handle *h, zut *item, const zuk_info *old_zui, const zuk_info *new_zui,
                   int verbose)
        : h_(h), item_(item), old_(old_zui), new_(new_zui), verbose_(verbose),
          stage_(zu::txn::stage_of(h, new_zui)), name_(new_zui->name), puname_(zuk_puname(new_zui)),
          journal_(h, "zum_update_zuk") {}

    int run();
    // Undoes what run() changed when it was cut short (memory ran out).
    void abandon();

  private:
    int unpack();
    int pre_install();
    bool write_data();
    void apply_links_and_modes();
    bool post_install();
    // Removes the written add files, restores every backup and removes the stage directory;
    // the journal goes unless a backup could not be restored.
    void roll_back();
    // The commit point: flushes and journals the swap of the new registration (had_index:
    // the old version has a file index). false when that failed: nothing visible changed.
    bool swap_in(bool had_index);
    void drop_stage() { zum_zuf_rmdir(stage_.stage.c_str()); }
    // Ends a transaction that changed nothing on the system.
    void give_up() {
        drop_stage();
        journal_.finish();
    }

    zum_handle *h_;
    zut *item_;
    const zuk_info *old_;
    const zuk_info *new_;
    zu::unique_zui signed_; // the signed description of the new version, once unpacked
    int verbose_;
    zu::txn::stage_paths stage_;
    std::string name_;
    std::string puname_;
    zu::journal::writer journal_;
    zu::txn::fork_lists lists_;
    zu::unique_arr old_files_, del_, add_;
    zu::txn::beside_data besides_;
    written written_;
    bool changing_ = false;     // files of the system may have changed
    bool swapped_ = false;      // the swap has begun: the update is completed, not undone
    zu::journal::identity reg_; // the new registration, once the swap has begun
};

int package_update::unpack() {
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: Will unpack %s to %s", stage_.file.c_str(),
         stage_.new_dir.c_str());
    // A stage directory left by an interrupted run would mix stale files into the check and
    // stale backups into a rollback.
    drop_stage();
    for (const std::string &dir : {stage_.new_dir, stage_.old_dir}) {
        std::string path = dir;
        zum_zuf_mkdir(path.data(), 0755);
    }
    if (verbose_) zlog(LOG_LVL_INFO, "unpacking %s.zuk", puname_.c_str());
    if (int rc = zum_zuf_extract(h_, stage_.file.c_str(), stage_.new_dir.c_str(), 1); rc != 0) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failure unpacking %s to %s", stage_.file.c_str(),
             stage_.new_dir.c_str());
        journal_.finish();
        return rc;
    }
    if (verbose_) zlog(LOG_LVL_INFO, "verifying %s", puname_.c_str());
    if (int rc = zu::txn::check_forks(stage_.new_dir, lists_); rc != 0) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failure checking files for %s in %s",
             stage_.file.c_str(), stage_.new_dir.c_str());
        journal_.finish();
        return rc;
    }
    // From here on the new version is described by what was signed, never by its header.
    signed_ = zu::txn::signed_record("zum_update_zuk", stage_.file, stage_.new_dir, new_);
    if (!signed_) {
        give_up();
        return -1;
    }
    new_ = signed_.get();
    return 0;
}

int package_update::pre_install() {
    if (!zu::txn::has_entry(lists_.init.get(), "/00-add.sh")) return 0;
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found pre-install script, will execute");
    if (!journal_.enter(zu::journal::step::scripts)) return -1;
    const std::string cmd =
        zu::scripts::command_line(h_, run_kind::update_pre, {stage_.new_dir, "", ""});
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: cmdline: %s", cmd.c_str());
    const std::string announce = "executing pre-install script for " + name_;
    const int rc = zu::scripts::run(cmd, old_, new_, verbose_ ? announce.c_str() : nullptr);
    if (rc != 0) {
        zlog(LOG_LVL_ERROR, "Pre-Install script ended with errors, aborting update");
        return rc;
    }
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: pre-install script successfully executed");
    return 0;
}

bool package_update::write_data() {
    written_.add = add_.get();
    for (char **p = add_.get(); p && *p; ++p) {
        const std::string src = stage_.new_dir + "/data" + *p;
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: Processing add_files[%d]",
             static_cast<int>(written_.count));
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: copying %s to %s with backup of %s", src.c_str(), *p,
             stage_.old_dir.c_str());
        const int n = zum_zuf_copy(*p, src.c_str(), stage_.old_dir.c_str(), 1);
        if (n < 0) {
            zlog(LOG_LVL_ERROR, "Failure installing %s to %s", src.c_str(), *p);
            return false;
        }
        zlog(LOG_LVL_DEBUG, "zum_update_zuk: Copied %d bytes from %s to %s", n, src.c_str(), *p);
        ++written_.count;
    }
    return true;
}

void package_update::apply_links_and_modes() {
    for (char **p = lists_.info.get(); p && *p; ++p) {
        if (std::strcmp(*p, "/link.txt") == 0) {
            zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found link.txt, calling zum_zuf_links");
            const std::string list = stage_.new_dir + "/info/link.txt";
            zlog(LOG_LVL_DEBUG, "zum_update_zuk: rc of zum_zuf_links: %d",
                 zum_zuf_links(list.c_str(), 1, 1));
        } else if (std::strcmp(*p, "/perm.txt") == 0) {
            zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found perm.txt, calling zum_zuf_perms");
            // Only to what write_data wrote (add) and to the package's directories.
            zlog(LOG_LVL_DEBUG, "zum_update_zuk: rc of zum_zuf_perms: %d",
                 zu::txn::apply_mode_list(stage_.new_dir, add_.get()));
        }
    }
}

bool package_update::post_install() {
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: Looking for post-install script");
    if (!zu::txn::has_entry(lists_.init.get(), "/99-add.sh")) return true;
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found post-install script, will execute");
    const std::string cmd =
        zu::scripts::command_line(h_, run_kind::update_post, {stage_.new_dir, "", ""});
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: cmdline: %s", cmd.c_str());
    const std::string announce = "executing post-install script for " + name_;
    if (zu::scripts::run(cmd, old_, new_, verbose_ ? announce.c_str() : nullptr) != 0) {
        zlog(LOG_LVL_ERROR, "Post-Install script ended with errors, aborting update");
        return false;
    }
    zlog(LOG_LVL_DEBUG, "zum_update_zuk: post-install script successfully executed");
    return true;
}

void package_update::roll_back() {
    // Only the add files already written are removed: the later ones may be files of the
    // system that have no backup yet.
    std::vector<char *> done(written_.add, written_.add + written_.count);
    done.push_back(nullptr);
    const bool restored = zum_install_rollback(done.data(), stage_.old_dir.c_str()) == 0;
    zu::txn::undo_beside_data(besides_);
    drop_stage();
    if (restored) journal_.finish();
}

bool package_update::swap_in(bool had_index) {
    const std::string building = zu::txn::package_dir(h_, zu::update::new_name(name_.c_str()));
    const std::optional<zu::journal::identity> reg = zu::journal::identity_of(building);
    if (!reg) return false;
    // Whatever the swap makes visible must be on disk before it. The unpacked package is
    // all in place now; removed before the flush, its copy is never written to disk at all.
    zum_zuf_rmdir(stage_.new_dir.c_str());
    if (!zu::durable::commit_point(h_)) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to flush the files of %s to disk: %s",
             name_.c_str(), std::strerror(errno));
        return false;
    }
    if (!journal_.enter_swap(*reg, add_ != nullptr, had_index)) return false;
    reg_ = *reg;
    swapped_ = true;
    return true;
}

void package_update::abandon() {
    if (!changing_ || swapped_) return;
    zu::update::drop_new(h_, name_.c_str());
    roll_back();
}

int package_update::run() {
    have_so = 0;
    if (!journal_.begin(zu::journal::txn_kind::update, name_, puname_)) return -1;
    if (int rc = unpack(); rc != 0) return rc;

    old_files_.reset(zum_zul_file_list(h_, old_));

    if (int rc = pre_install(); rc != 0) {
        give_up();
        return rc;
    }

    char **del = nullptr, **add = nullptr;
    if (int rc = zum_chk_local_update(h_, old_files_.get(), lists_.data.get(), &del, &add);
        rc != 0) {
        zlog(LOG_LVL_ERROR, "Failure processing update, rc=%d", rc);
        give_up();
        return rc;
    }
    del_.reset(del);
    add_.reset(add);
    if (verbose_) zlog(LOG_LVL_INFO, "updating %s", name_.c_str());

    besides_ = zu::txn::plan_beside_data(stage_.new_dir, lists_);
    std::vector<std::string> created = zu::txn::paths_to_create(add_.get(), nullptr);
    created.insert(created.end(), besides_.created.begin(), besides_.created.end());
    if (!journal_.enter_copy(created, besides_.relinked)) {
        give_up();
        return -1;
    }
    changing_ = true;
    if (!zu::update::remove_obsolete(del_.get(), stage_.old_dir)) {
        roll_back();
        return -1;
    }
    const bool placed = write_data() && zu::update::place_conf(lists_.conf.get(), stage_.new_dir,
                                                               zu::txn::package_dir(h_, old_->name),
                                                               stage_.old_dir, verbose_);
    if (!placed) {
        roll_back();
        return -1;
    }
    apply_links_and_modes();
    if (!post_install()) {
        roll_back();
        return -1;
    }

    const std::string pkgdir = zu::txn::package_dir(h_, name_.c_str());
    const bool had_index = zu::journal::identity_of(zu::txn::file_index(h_, name_)).has_value();
    if (!zu::update::build_registration(h_, old_, new_, stage_.new_dir, lists_, add_.get()) ||
        !swap_in(had_index)) {
        zu::update::drop_new(h_, name_.c_str());
        roll_back();
        return -1;
    }
    // From the swap on the update is completed, here or by the next recovery.
    const zu::txn::commit_result swap =
        zu::txn::complete_swap(h_, "zum_update_zuk", name_.c_str(), reg_, add_ != nullptr);
    if (swap == zu::txn::commit_result::failed) {
        if (zu::journal::identity_of(pkgdir) == reg_ || !zu::journal::identity_of(pkgdir)) {
            zlog(LOG_LVL_ERROR,
                 "zum_update_zuk: the swap of %s did not finish; the next recovery completes it",
                 name_.c_str());
            return -1;
        }
        // The directories were not swapped: nothing visible changed but the file index, which
        // goes back, and the update is undone like any failure.
        journal_.enter(zu::journal::step::rollback);
        zu::txn::unswap_index(h_, "zum_update_zuk", name_.c_str(), had_index);
        zu::update::drop_new(h_, name_.c_str());
        roll_back();
        return -1;
    }
    zu::txn::owner_update(name_, add_.get());

    zu::scripts::refresh_library_cache("zum_update_zuk");
    if (item_ && zu::txn::has_entry(lists_.init.get(), "/99-cfg.sh")) {
        if (!item_->cfg_scripts) item_->cfg_scripts = ekva_new(1, EKVA_DUPS);
        if (item_->cfg_scripts &&
            ekva_addval(&item_->cfg_scripts, name_.c_str(), "99-cfg.sh", EKVA_APPEND))
            zlog(LOG_LVL_DEBUG, "zum_update_zuk: Found 99-cfg, registered");
    }

    drop_stage();
    if (swap == zu::txn::commit_result::done)
        journal_.finish();
    else
        zlog(LOG_LVL_WARNING,
             "zum_update_zuk: what is left of the old registration of %s is "
             "removed by the next recovery",
             name_.c_str());
    return 0;
}

} // namespace

extern "C" int zum_update_zuk(zum_handle *h, zut *item, const zuk_info *old_zui,
                              const zuk_info *new_zui, void *conn, int verbose) {
    (void)conn; // the package file was staged by the request
    if (!h || !old_zui || !new_zui || !old_zui->name ||
        !zu::inventory::is_entry_name(new_zui->name) ||
        std::strcmp(old_zui->name, new_zui->name) != 0)
        return -1;
    try {
        package_update update(h, item, old_zui, new_zui, verbose);
        try {
            return update.run();
        } catch (const std::bad_alloc &) {
            zlog(LOG_LVL_ERROR, "zum_update_zuk: out of memory");
            update.abandon();
            return -1;
        }
    } catch (const std::bad_alloc &) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: out of memory");
        return -1;
    }
}
