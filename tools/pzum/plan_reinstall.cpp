// Planning a reinstall: the installed version again, from the catalogue or from a package
// file of that same version, carried out as an update to it so that it has the update's
// journal, backups and rollback, and keeps the installation history.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/zuf.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

const char *or_empty(const char *s) {
    return s ? s : "";
}

} // namespace

unique_zut plan_one_reinstall(session &s, const target &t) {
    zu::unique_zui installed(zum_zul_info(s.handle(), t.name.c_str()));
    if (!installed || !installed->version) {
        complain("%s is not installed", t.name.c_str());
        return nullptr;
    }
    if (t.is_file) {
        zu::unique_zui file(zum_zuf_info(s.handle(), t.arg.c_str(), 0));
        if (!file || !file->version || std::strcmp(file->version, installed->version) != 0 ||
            std::strcmp(or_empty(file->variant), or_empty(installed->variant)) != 0) {
            complain("%s holds %s %s, but %s %s is installed", t.arg.c_str(), t.name.c_str(),
                     file && file->version ? file->version : "?", t.name.c_str(),
                     installed->version);
            return nullptr;
        }
    }
    // Asked for explicitly, the installed version is accepted as the update's candidate.
    const char *variant = installed->variant && *installed->variant ? installed->variant : nullptr;
    zut *raw = nullptr;
    unique_zut item(zum_pre_update(s.handle(), s.conn(), t.arg.c_str(), variant, installed->version,
                                   nullptr, &raw));
    if (!item) complain("%s %s is not available to reinstall", t.name.c_str(), installed->version);
    return item;
}

bool plan_reinstall(session &s, const std::vector<std::string> &requests,
                    std::vector<planned> &out) {
    bool ok = true;
    std::vector<std::string> seen;
    for (const std::string &r : requests) {
        if (std::find(seen.begin(), seen.end(), r) != seen.end()) continue;
        seen.push_back(r);
        std::optional<target> t = resolve_target(s, r);
        if (!t) {
            ok = false;
            continue;
        }
        unique_zut item = plan_one_reinstall(s, *t);
        if (!item) {
            ok = false;
            continue;
        }
        out.push_back({r, *t, 'R', std::move(item)});
    }
    return ok;
}

} // namespace pz
