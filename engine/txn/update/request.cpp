// The update request: every package file is staged first and checked against its signed
// description, then the dependencies are installed or updated from the last item to the
// first, then the package itself; the configuration scripts of everything handled run at the
// end, also after a failure.
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/actionlog.h"
#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/progress.h"
#include "engine/scripts.h"
#include "engine/txn/internal.h"
#include "engine/update.h"
#include "foundation/log.h"

namespace {

// The dependency items, in the order they are handled (last entry first).
std::vector<zud *> deps_to_handle(const zut *item) {
    std::vector<zud *> out;
    for (int i = 0; item->deps && i < item->ndeps && item->deps[i]; ++i)
        out.push_back(item->deps[i]);
    return {out.rbegin(), out.rend()};
}

const char *dep_name(const zud *d) {
    return d->package && d->package->name ? d->package->name : d->name;
}

bool is_installed(zum_handle *h, const char *name) {
    zu::unique_zui zui(zum_zul_info(h, name));
    return zui != nullptr;
}

// The packages the request will install or update, in that order: the same decisions as the
// request makes, on the inventory as it will be when each comes.
std::vector<const zuk_info *> planned_packages(zum_handle *h, const zut *item,
                                               const std::vector<zud *> &deps) {
    std::unordered_set<std::string> installed, added;
    auto known = [&](const char *name) {
        if (added.count(name)) return true;
        if (installed.count(name)) return true;
        if (is_installed(h, name)) {
            installed.insert(name);
            return true;
        }
        return false;
    };
    std::vector<const zuk_info *> out;
    for (const zud *d : deps) {
        const char *name = dep_name(d);
        if (!name || !d->package) continue;
        if (d->action == 'I' && !known(name)) {
            added.insert(name);
            out.push_back(d->package);
        } else if (d->action == 'U' && known(name)) {
            out.push_back(d->package);
        }
    }
    const char *main = item->package->name;
    if ((item->action == 'U' && known(main)) || (item->action == 'I' && !known(main)))
        out.push_back(item->package);
    return out;
}

class request {
  public:
    request(zum_handle *h, zut *item, void *conn, int verbose)
        : h_(h), item_(item), conn_(conn), verbose_(verbose) {}

    int run();

  private:
    // Handles one dependency item; 0, or the failing package's result.
    int dependency(const zud *d);
    int install(const zuk_info *zui, const char *requester);
    int update(const zuk_info *old_zui, const zuk_info *new_zui, const char *requester);
    int finish(int rc) {
        zum_scripts_exe(h_, item_);
        return rc;
    }

    zum_handle *h_;
    zut *item_;
    void *conn_;
    int verbose_;
    int step_ = 0;
    int steps_ = 0;
};

int request::install(const zuk_info *zui, const char *requester) {
    zum_progress("installing", zui->name, ++step_, steps_);
    return zum_install_zuk(h_, item_, zui, requester, conn_, verbose_);
}

int request::update(const zuk_info *old_zui, const zuk_info *new_zui, const char *requester) {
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

int request::dependency(const zud *d) {
    const char *name = dep_name(d);
    if (!name || !d->package) return 0;
    const char *requester = d->candidate ? d->candidate : name;
    zu::unique_zui installed(zum_zul_info(h_, name));
    if (d->action == 'I') {
        if (installed) {
            zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", name);
            return 0;
        }
        const int rc = install(d->package, requester);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "installation of %s failed with rc=%d\n", name, rc);
            return rc;
        }
        const std::string puname = zuk_puname(d->package);
        zum_log_action(ZUM_ACTION_INSTALLED, nullptr, puname.c_str(), requester);
        zlog(LOG_LVL_INFO, "installation of %s succeeded", name);
    } else if (d->action == 'U') {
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
    return 0;
}

int request::run() {
    const zu::txn::stage_texts texts{"zum_exe_update", "getting %s.zuk", "retrieving %s.zuk"};
    if (zu::txn::stage_request(h_, item_, conn_, verbose_, texts) != 0) return -1;

    const std::vector<zud *> deps = deps_to_handle(item_);
    const std::vector<const zuk_info *> planned = planned_packages(h_, item_, deps);
    if (!zu::txn::request_agrees(h_, texts.fn, planned)) return -1;
    steps_ = static_cast<int>(planned.size());
    if (!deps.empty()) {
        zlog(LOG_LVL_DEBUG, "zum_exe_update: Number of deps: %d", static_cast<int>(deps.size()));
        for (const zud *d : deps)
            if (int rc = dependency(d); rc != 0) return finish(rc);
    }

    const zuk_info *pkg = item_->package;
    zu::unique_zui installed(zum_zul_info(h_, pkg->name));
    int rc = -1;
    if (item_->action == 'U') {
        if (!installed) {
            zlog(LOG_LVL_DEBUG, "skipping update of %s, is not installed", pkg->name);
            return finish(99);
        }
        rc = update(installed.get(), pkg, nullptr);
        if (rc == 0) zlog(LOG_LVL_INFO, "update of %s succeeded", pkg->name);
        zlog(LOG_LVL_DEBUG, "rc of zum_update_zuk for %s: %d\n", pkg->name, rc);
    } else if (item_->action == 'I') {
        if (installed) {
            zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", pkg->name);
            // Dependencies installed before it are configured like after any other ending.
            return finish(99);
        }
        rc = install(pkg, pkg->name);
        if (rc == 0) {
            const std::string puname = zuk_puname(pkg);
            zum_log_action(ZUM_ACTION_INSTALLED, nullptr, puname.c_str(), nullptr);
            zlog(LOG_LVL_INFO, "installation of %s succeeded", pkg->name);
        }
        zlog(LOG_LVL_DEBUG, "rc of zum_install_zuk for %s: %d\n", pkg->name, rc);
    } else {
        zlog(LOG_LVL_ERROR, "zum_exe_update: unknown action '%c' for %s", item_->action, pkg->name);
    }
    return finish(rc);
}

} // namespace

extern "C" int zum_exe_update(zum_handle *h, zut *item, void *conn, int verbose) {
    if (!h || !h->locked) {
        zlog(LOG_LVL_ERROR, "zum_exe_update: no lock on local repository");
        return -1;
    }
    if (!item || !item->package || !item->package->name) return -1;
    try {
        zu::txn::owner_scope owners(h);
        return request(h, item, conn, verbose).run();
    } catch (const std::bad_alloc &) {
        zlog(LOG_LVL_ERROR, "zum_exe_update: out of memory");
        return -1;
    }
}
