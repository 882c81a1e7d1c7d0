// Package scripts and link lists, as every transaction runs them.
#include "engine/txn/package_script.h"

#include "engine/fileops.h"
#include "foundation/log.h"

namespace zu::txn {

// Both functions wrap an engine call with traces under the caller's fn. run_script() builds the
// command line, runs it and hands back the status for the caller to judge, while apply_link_list()
// returns nothing.
int run_script(zum_handle *h, zu::scripts::run_kind kind, const zu::scripts::run_paths &paths,
               const char *fn, const zuk_info *old_zui, const zuk_info *new_zui,
               const char *announce) {
    const std::string cmd = zu::scripts::command_line(h, kind, paths);
    zlog(LOG_LVL_DEBUG, "%s: cmdline: %s", fn, cmd.c_str());
    // An update's script is labelled with the old version's name; an install, having none, uses
    // the new one.
    const zuk_info *named = old_zui ? old_zui : new_zui;
    return zu::scripts::run(cmd, old_zui, new_zui, announce,
                            zu::scripts::control_for(
                                h, zu::scripts::script_label(kind, named ? named->name : nullptr)));
}

void apply_link_list(const char *fn, const std::string &path, bool create) {
    zlog(LOG_LVL_DEBUG, "%s: Found link.txt, calling zum_zuf_links", fn);
    // The result is only traced, so a link list that fails does not stop the transaction.
    const int rc = zum_zuf_links(path.c_str(), 1, create ? 1 : 0);
    zlog(LOG_LVL_DEBUG, "%s: rc of zum_zuf_links: %d", fn, rc);
}

} // namespace zu::txn
