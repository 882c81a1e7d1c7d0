// The command lines of the package script runs, and one run with the package environment
// set up and torn down around it.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "foundation/log.h"

namespace zu::scripts {

namespace {

// One variable assignment in front of the command, its value one quoted word.
void assign(std::string &cmd, const char *name, std::string_view value) {
    cmd += name;
    cmd += '=';
    cmd += shell_quote(value);
    cmd += ' ';
}

const char *script_dir(zum_handle *h) {
    const char *dir = h && h->dirs ? ekva_getval(h->dirs, "scriptdir") : nullptr;
    return dir ? dir : "";
}

} // namespace

std::string shell_quote(std::string_view text) {
    // Inside single quotes nothing is special except the quote itself, which is closed,
    // escaped and reopened.
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string command_line(zum_handle *h, run_kind kind, const run_paths &paths) {
    const std::string dir = script_dir(h);
    std::string script;
    switch (kind) {
    case run_kind::install_pre:
    case run_kind::update_pre:
        script = paths.stage_new + "/init/00-add.sh";
        break;
    case run_kind::install_post:
    case run_kind::update_post:
        script = paths.stage_new + "/init/99-add.sh";
        break;
    case run_kind::delete_pre:
        script = paths.pkgdir + "/init/00-del.sh";
        break;
    case run_kind::delete_post:
        script = paths.pkgdir + "/init/99-del.sh";
        break;
    case run_kind::configure:
        script = paths.pkgdir + "/init/99-cfg.sh";
        break;
    }

    // The ash only starts once the change of directory worked, so a missing script directory
    // never runs some other ash found elsewhere.
    std::string cmd = "cd " + shell_quote(dir) + " && ";
    assign(cmd, "PATH", dir);
    switch (kind) {
    case run_kind::install_pre:
    case run_kind::install_post:
        cmd += "ZUM_MODE=INSTALL ";
        assign(cmd, "ZUK_STAGE_NEW", paths.stage_new);
        break;
    case run_kind::update_pre:
        cmd += "ZUM_MODE=UPDATE ";
        assign(cmd, "ZUK_STAGE_NEW", paths.stage_new);
        break;
    case run_kind::update_post:
        cmd += "ZUM_MODE=UPDATE ";
        assign(cmd, "ZUM_ZUKDIR", paths.stage_new);
        assign(cmd, "ZUK_STAGE_NEW", paths.stage_new);
        break;
    case run_kind::delete_pre:
        break;
    case run_kind::delete_post:
        assign(cmd, "ZUK_STAGE_OLD", paths.stage_old);
        assign(cmd, "ZUM_ZUKDIR", paths.pkgdir);
        break;
    case run_kind::configure:
        assign(cmd, "ZUM_ZUKDIR", paths.pkgdir);
        break;
    }
    cmd += "./ash ";
    cmd += shell_quote(script);
    return cmd;
}

std::string script_label(run_kind kind, const char *package) {
    const char *file = "99-cfg.sh";
    switch (kind) {
    case run_kind::install_pre:
    case run_kind::update_pre:
        file = "00-add.sh";
        break;
    case run_kind::install_post:
    case run_kind::update_post:
        file = "99-add.sh";
        break;
    case run_kind::delete_pre:
        file = "00-del.sh";
        break;
    case run_kind::delete_post:
        file = "99-del.sh";
        break;
    case run_kind::configure:
        break;
    }
    return std::string("the script ") + file + " of " + (package ? package : "(null)");
}

run_control control_for(zum_handle *h, std::string label) {
    run_control c;
    c.label = std::move(label);
    const long t = h ? h->script_timeout : 0;
    c.timeout = t == 0 ? ZUM_SCRIPT_TIMEOUT_DEFAULT : (t < 0 ? 0 : t);
    c.record = group_record_path(h);
    return c;
}

int run(const std::string &cmd, const zuk_info *old_zui, const zuk_info *new_zui,
        const char *announce, const run_control &control) {
    char **env = zum_scriptenv_add(old_zui, new_zui);
    if (announce) zlog(LOG_LVL_INFO, "%s", announce);
    // The script writes to the same streams; what the engine printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);
    const int status = shell(cmd, env, control);
    zum_scriptenv_del(env);
    return status;
}

} // namespace zu::scripts
