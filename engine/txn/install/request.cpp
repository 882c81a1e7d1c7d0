// An install request: every package file staged first and checked against its signed
// description, then the dependencies from the last planned to the first, then the requested
// package, then the configuration scripts.
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/actionlog.h"
#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/progress.h"
#include "engine/scripts.h"
#include "engine/txn/internal.h"
#include "foundation/log.h"

namespace {

bool is_installed(zum_handle *h, const char *name) {
    zu::unique_zui zui(zum_zul_info(h, name));
    return static_cast<bool>(zui);
}

// The dependency items the request reads, from the last to the first.
template <typename Fn> void for_each_dep_backwards(const zut *item, Fn fn) {
    int n = 0;
    while (item->deps && n < item->ndeps && item->deps[n]) ++n;
    for (int i = n - 1; i >= 0; --i) fn(item->deps[i]);
}

// The packages the request will install, in the order it installs them: each dependency not
// installed yet (once per name), then the main package unless it is installed by then.
std::vector<const zuk_info *> planned_installs(zum_handle *h, const zut *item) {
    std::set<std::string> names;
    std::vector<const zuk_info *> out;
    auto add = [&](const zuk_info *zui) {
        if (zui->name && !names.count(zui->name) && !is_installed(h, zui->name)) {
            names.insert(zui->name);
            out.push_back(zui);
        }
    };
    for_each_dep_backwards(item, [&](const zud *d) {
        if (d->package && d->status != ZUD_INSTALLED) add(d->package);
    });
    add(item->package);
    return out;
}

int exe_install(zum_handle *h, zut *item, void *conn, int verbose) {
    zu::txn::owner_scope owners(h);
    const zu::txn::stage_texts texts{"zum_exe_install", "getting %s.zuk", "getting %s.zuk"};
    if (zu::txn::stage_request(h, item, conn, verbose, texts) != 0) return -1;

    const std::vector<const zuk_info *> planned = planned_installs(h, item);
    if (!zu::txn::request_agrees(h, texts.fn, planned)) return -1;
    const int total = static_cast<int>(planned.size());
    int done = 0;
    int failed = 0;
    if (item->deps && item->ndeps > 0) {
        zlog(LOG_LVL_DEBUG, "zum_exe_install: Number of deps: %d", item->ndeps);
        for_each_dep_backwards(item, [&](const zud *d) {
            if (failed || !d->package || !d->package->name) return;
            const char *name = d->package->name;
            if (d->status == ZUD_INSTALLED || is_installed(h, name)) {
                zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", name);
                return;
            }
            zum_progress("installing", name, ++done, total);
            const char *requester = d->candidate ? d->candidate : name;
            const int rc = zum_install_zuk(h, item, d->package, requester, conn, verbose);
            if (rc != 0) {
                zlog(LOG_LVL_ERROR, "Installation of %s failed with rc=%d\n", name, rc);
                failed = rc;
                return;
            }
            const std::string puname = zuk_puname(d->package);
            zum_log_action(ZUM_ACTION_INSTALLED, nullptr, puname.c_str(), requester);
            zlog(LOG_LVL_INFO, "installation of %s succeeded", name);
        });
        if (failed) {
            zum_scripts_exe(h, item);
            return failed;
        }
    }

    const zuk_info *main = item->package;
    if (is_installed(h, main->name)) {
        zlog(LOG_LVL_DEBUG, "skipping installation of %s, was already installed", main->name);
    } else {
        zum_progress("installing", main->name, ++done, total);
        const int rc = zum_install_zuk(h, item, main, main->name, conn, verbose);
        zlog(LOG_LVL_DEBUG, "rc of zum_install_zuk for %s: %d\n", main->name, rc);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "installation of %s failed with rc=%d\n", main->name, rc);
            zum_scripts_exe(h, item);
            return rc;
        }
        const std::string puname = zuk_puname(main);
        zum_log_action(ZUM_ACTION_INSTALLED, nullptr, puname.c_str(), nullptr);
        zlog(LOG_LVL_INFO, "installation of %s succeeded\n", main->name);
    }
    zum_scripts_exe(h, item);
    return 0;
}

} // namespace

extern "C" int zum_exe_install(zum_handle *h, zut *item, void *conn, int verbose) {
    if (!h || !h->locked) {
        zlog(LOG_LVL_ERROR, "zum_exe_install: no lock on local repository");
        return -1;
    }
    if (!item || !item->package || !item->package->name) return -1;
    try {
        return exe_install(h, item, conn, verbose);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
