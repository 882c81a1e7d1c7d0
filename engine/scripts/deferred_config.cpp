// The deferred configuration scripts of a request: each package's 99-cfg.sh, run once at the
// end with the package environment of its installed description.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/log.h"
#include "ldif/ldif.h"

namespace {

// Each part of a package directory's path is cut to this many bytes.
constexpr std::size_t kMaxPart = 900;

std::string cut(const char *text) {
    return std::string(std::string_view(text ? text : "").substr(0, kMaxPart));
}

// The installed record of the package, or NULL with the warning that says why.
zu::unique_zui installed_description(const std::string &pkgdir, const char *name) {
    unsigned int len = 0;
    zu::unique_str text(_read_file((pkgdir + "/desc.txt").c_str(), &len));
    if (!text) {
        zlog(LOG_LVL_WARNING, "zum_scripts_exe: failed to read package description for %s", name);
        return nullptr;
    }
    text.get()[len] = '\0';
    zu::unique_zui zui;
    // A description that pulls values from local files is not one the engine will read.
    if (!ldif_refers_to_files(text.get(), static_cast<long>(len)))
        zui.reset(zuk_info_parse(name, ZUK_KIND_FILE, text.get(), nullptr));
    if (!zui) zlog(LOG_LVL_WARNING, "zum_scripts_exe: failed to read package info for %s", name);
    return zui;
}

void run_one(zum_handle *h, const char *name, const char *script) {
    zlog(LOG_LVL_DEBUG, "zum_scripts_exe: Found script %s for zuk %s to execute",
         script ? script : "(null)", name);
    const char *installed = h && h->dirs ? ekva_getval(h->dirs, "installed") : nullptr;
    zu::scripts::run_paths paths;
    paths.pkgdir = cut(installed) + "/" + cut(name);
    const std::string cmd = zu::scripts::command_line(h, zu::scripts::run_kind::configure, paths);

    zu::unique_zui zui = installed_description(paths.pkgdir, name);
    char **env = zui ? zum_scriptenv_add(nullptr, zui.get()) : nullptr;
    zlog(LOG_LVL_DEBUG, "zum_scripts_exe: cmdline: %s", cmd.c_str());
    // The script writes to the same streams; what the engine printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);
    const int rc = zu::scripts::shell(
        cmd, env,
        zu::scripts::control_for(
            h, zu::scripts::script_label(zu::scripts::run_kind::configure, name)));
    zlog(LOG_LVL_INFO, "Configured %s, rc = %d", name, rc);
    zum_scriptenv_del(env);
}

int scripts_exe(zum_handle *h, zut *item) {
    ekva *list = item ? item->cfg_scripts : nullptr;
    const int count = ekva_nument(list);
    zlog(LOG_LVL_DEBUG, "zum_scripts_exe: found %d scripts to configure", count);
    if (count == 0) return 0;
    // The entries are the last count positions; a header, when there is one, comes first.
    std::size_t start = 0;
    while (list[start]) ++start;
    start -= static_cast<std::size_t>(count);
    for (std::size_t i = start; list[i]; ++i) {
        const char *name = list[i]->key;
        if (!name) continue;
        run_one(h, name, list[i]->value);
    }
    return 0;
}

} // namespace

extern "C" {

int zum_scripts_exe(zum_handle *h, zut *item) {
    return zu::c_boundary(0, [&] { return scripts_exe(h, item); });
}

} // extern "C"
