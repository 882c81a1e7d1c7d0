// The course of an install or update request.
#include "engine/txn/request/driver.h"

#include <string>

#include "engine/actionlog.h"
#include "engine/handle/dir_cache.h"
#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/progress.h"
#include "engine/scripts.h"
#include "engine/txn/agreement.h"
#include "engine/txn/c_api.h"
#include "engine/txn/owners.h"
#include "engine/txn/request/preflight.h"
#include "engine/txn/staging.h"
#include "engine/update.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

// Takes an install or update request from its first checks to its result. run_request turns away a
// request without a lock or a named package, then builds a request_driver, whose run() stages the
// files, plans the packages and checks the plan as a whole before any package is handled. A
// failure up to that point returns -1 without running scripts; every later way out of run() passes
// through finish(). The dependencies and the requested package then share install() and update(),
// which also keep the progress count.
class request_driver {
  public:
    request_driver(zum_handle *h, zut *item, void *conn, int verbose, const request_words &words)
        : h_(h), item_(item), conn_(conn), verbose_(verbose), words_(words) {}

    int run();

  private:
    // When follows_actions is false every item counts as 'I', so one marked 'U' whose package is
    // already installed is skipped, not updated.
    char action_of(char action) const { return words_.follows_actions ? action : 'I'; }
    // Handles one dependency item; 0, or the failing package's result.
    int dependency(const zud *d);
    int requested();
    // zum_install_zuk with its progress; logged (the requester in the action log) on success.
    int install(const zuk_info *zui, const char *requester, const char *logged);
    int update(const zuk_info *old_zui, const zuk_info *new_zui, const char *requester);
    // The result of the scripts is not looked at: rc goes back unchanged, so a failed package's
    // code still reaches the caller after the scripts have run.
    int finish(int rc) {
        zum_scripts_exe(h_, item_);
        return rc;
    }

    zum_handle *h_;
    zut *item_;
    void *conn_;
    int verbose_;
    // Held by reference, so the caller's words must outlive the driver; run_request keeps both
    // within one call.
    const request_words &words_;
    // Raised by install() and update() before their work. Skipped items leave it alone, as the
    // plan behind steps_ does not hold them either: with three planned packages the progress runs
    // 1, 2, 3 of 3.
    int step_ = 0;
    int steps_ = 0;
};

int request_driver::install(const zuk_info *zui, const char *requester, const char *logged) {
    zum_progress("installing", zui->name, ++step_, steps_);
    const int rc = zum_install_zuk(h_, item_, zui, requester, conn_, verbose_);
    if (rc == 0) {
        const std::string puname = zuk_puname(zui);
        zum_log_action(ZUM_ACTION_INSTALLED, nullptr, puname.c_str(), logged);
    }
    return rc;
}

int request_driver::update(const zuk_info *old_zui, const zuk_info *new_zui,
                           const char *requester) {
    zum_progress("updating", new_zui->name, ++step_, steps_);
    const int rc = zum_update_zuk(h_, item_, old_zui, new_zui, conn_, verbose_);
    if (rc == 0) {
        // zuk_puname answers in one buffer: the old name is copied first.
        const std::string old_name = zuk_puname(old_zui);
        const std::string new_name = zuk_puname(new_zui);
        zum_log_action(ZUM_ACTION_UPDATED, old_name.c_str(), new_name.c_str(), requester);
    }
    return rc;
}

int request_driver::dependency(const zud *d) {
    const char *name = dep_name(d);
    // planned_packages leaves out the same items, so passing over them here keeps the step count
    // right.
    if (!name || !d->package) return 0;
    const char *requester = d->candidate ? d->candidate : name;
    // Looked up at the item's own turn, so a package that an earlier item of this request
    // installed is seen. The record stays owned here while update() reads it as the old version.
    zu::unique_zui installed(zum_zul_info(h_, name));
    const char action = action_of(d->action);
    if (action == 'I') {
        // Either sign is enough: the item's status can rule out an installation even when the
        // inventory has no such package.
        if (installed || d->status == ZUD_INSTALLED) {
            zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", name);
            return 0;
        }
        const int rc = install(d->package, requester, requester);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, words_.dep_install_failed, name, rc);
            return rc;
        }
        zlog(LOG_LVL_INFO, "installation of %s succeeded", name);
    } else if (action == 'U') {
        if (!installed) {
            zlog(LOG_LVL_DEBUG, "skipping update of %s, is not installed", name);
            return 0;
        }
        const int rc = update(installed.get(), d->package, requester);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "update of %s failed with rc=%d\n", name, rc);
            return rc;
        }
        zlog(LOG_LVL_INFO, "update of %s succeeded", name);
    }
    // An action other than 'I' or 'U' also ends here, as success with nothing done; for the
    // requested package the same case is an error.
    return 0;
}

int request_driver::requested() {
    const zuk_info *pkg = item_->package;
    zu::unique_zui installed(zum_zul_info(h_, pkg->name));
    const char action = action_of(item_->action);
    if (action == 'I' && installed) {
        zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", pkg->name);
        return words_.nothing_to_do;
    }
    if (action == 'I') {
        const int rc = install(pkg, pkg->name, nullptr);
        zlog(LOG_LVL_DEBUG, "rc of zum_install_zuk for %s: %d\n", pkg->name, rc);
        if (rc == 0) zlog(LOG_LVL_INFO, words_.main_installed, pkg->name);
        if (rc != 0 && words_.main_install_failed)
            zlog(LOG_LVL_ERROR, words_.main_install_failed, pkg->name, rc);
        return rc;
    }
    if (action == 'U' && !installed) {
        zlog(LOG_LVL_DEBUG, "skipping update of %s, is not installed", pkg->name);
        return words_.nothing_to_do;
    }
    if (action == 'U') {
        const int rc = update(installed.get(), pkg, nullptr);
        zlog(LOG_LVL_DEBUG, "rc of zum_update_zuk for %s: %d\n", pkg->name, rc);
        if (rc == 0) zlog(LOG_LVL_INFO, "update of %s succeeded", pkg->name);
        return rc;
    }
    // Reached only when the words follow actions, since otherwise the action is 'I' and was dealt
    // with above.
    zlog(LOG_LVL_ERROR, "%s: unknown action '%c' for %s", words_.fn, item_->action, pkg->name);
    return -1;
}

int request_driver::run() {
    const stage_texts texts{words_.fn, "getting %s.zuk", words_.get_dep};
    if (stage_request(h_, item_, conn_, verbose_, texts) != 0) return -1;
    const std::vector<const zud *> deps = deps_to_handle(item_);
    // Must come before the first installation: the plan reads the inventory as it stands and works
    // out for itself what the request's earlier items will add.
    const std::vector<const zuk_info *> planned =
        planned_packages(h_, item_, deps, words_.follows_actions);
    if (!request_agrees(h_, words_.fn, planned)) return -1;
    if (!request_fits(h_, words_.fn, planned)) return -1;
    steps_ = static_cast<int>(planned.size());
    if (!deps.empty())
        zlog(LOG_LVL_DEBUG, "%s: Number of deps: %d", words_.fn, static_cast<int>(deps.size()));
    // The first failure ends the loop and leaves out the requested package too. If the second of
    // three dependencies returns 5, the third is never tried, and 5 is returned once the scripts
    // have run.
    for (const zud *d : deps)
        if (int rc = dependency(d); rc != 0) return finish(rc);
    return finish(requested());
}

} // namespace

int run_request(zum_handle *h, zut *item, void *conn, int verbose, const request_words &words) {
    if (!h || !h->locked) {
        zlog(LOG_LVL_ERROR, "%s: no lock on local repository", words.fn);
        return -1;
    }
    if (!item || !item->package || !item->package->name) return -1;
    return c_api(words.fn, [&] {
        // Both scopes span the whole of run(), including the scripts in finish(), and end when the
        // lambda returns.
        owner_scope owners(h);
        zu::fops::dir_cache_scope held_dirs;
        return request_driver(h, item, conn, verbose, words).run();
    });
}

} // namespace zu::txn
