// plan: what install, upgrade or remove would do, as a table with sizes and the details, as
// LDIF change records or as JSON; nothing is changed and no lock is taken. Dry runs of the
// changes, and the changes themselves before they start, print the same.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/reports.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Works out a plan and writes it as a table with totals and details, as LDIF or as JSON. cmd_plan
// chooses a planner by its first operand, and the planner fills the vector that write_plan
// renders. write_plan first gathers the planned items into one engine list, from which the table,
// the totals and the summary are all made.
std::string pretty(int64_t bytes) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, static_cast<double>(bytes));
}

// Action 'D' adds to the space freed; any other action adds to both the fetch and the install
// sums. The sums are not set off against each other: removing 3 MB while installing 4 MB shows
// both figures.
void print_totals(zua **list) {
    int64_t fetch = 0, install = 0, freed = 0;
    for (zua **p = list; p && *p; ++p) {
        const zuk_info *pkg = (*p)->package;
        if (!pkg) continue;
        if ((*p)->action == 'D') {
            freed += pkg->data_size;
        } else {
            fetch += pkg->file_size;
            install += pkg->data_size;
        }
    }
    std::string line = "Total: " + pretty(fetch) + " to fetch, " + pretty(install) + " to install";
    if (freed > 0) line += ", " + pretty(freed) + " to free";
    std::printf("%s\n", line.c_str());
}

} // namespace

void check_plan_format(const global_options &opts, const char *command) {
    if (opts.format == report_format::csv)
        throw usage_error{std::string(command) + ": plans are written as text or ldif, not csv"};
}

// A planned entry can have a null item, so a vector that is not empty may still change nothing.
bool plans_change_something(const std::vector<planned> &plans) {
    for (const planned &p : plans)
        if (p.item) return true;
    return false;
}

int write_plan(session &s, const std::vector<planned> &plans, const char *title) {
    zua **raw = nullptr;
    for (const planned &p : plans) zum_zua_list_add_zut(p.item.get(), &raw);
    unique_zua_list list(raw);
    const bool empty = !list || !list.get()[0];
    const report_format format = s.opts().format;
    if (format == report_format::json) {
        write_summary_json(s, summarise(s, list.get(), plans, title));
        return kOk;
    }
    // JSON has already returned above, so its readers get a document even for an empty plan. Held
    // packages keep the text form going, since the details are still written when there is no
    // table.
    if (empty && s.held.empty()) {
        status("nothing to do");
        return kOk;
    }
    const bool ldif = format == report_format::ldif;
    if (!ldif && s.ui() != kOk) return kFailed;
    std::fflush(stdout);
    if (!empty && zum_zua_list_write(list.get(), nullptr, title,
                                     ldif ? ZUM_REPORT_LDIF : ZUM_REPORT_UI_TABLE, 1) != 0) {
        complain("cannot write the plan");
        return kFailed;
    }
    // LDIF stops here so that the totals and details do not end up among the change records.
    if (ldif) return kOk;
    if (!empty) print_totals(list.get());
    write_summary_details(s, summarise(s, list.get(), plans, title));
    return kOk;
}

int cmd_plan(session &s, const command_line &cl) {
    check_plan_format(s.opts(), "plan");
    if (cl.operands.empty()) throw usage_error{"plan: say install, upgrade or remove"};
    const std::string what = cl.operands[0];
    const std::vector<std::string> names(cl.operands.begin() + 1, cl.operands.end());
    const bool remove = what == "remove";
    if (what != "install" && what != "upgrade" && !remove)
        throw usage_error{"plan: say install, upgrade or remove, not " + what};
    if (remove)
        cl.only_options({"--only"});
    else
        cl.only_options({"-o"});
    const selection sel = parse_selection(cl);
    if (names.empty() && what != "upgrade")
        throw usage_error{"plan " + what + ": name the packages"};

    // A removal is planned without the catalogue, so it skips the connection that install and
    // upgrade need.
    int rc = s.start(!remove);
    if (rc == kOk && !remove) rc = s.connect();
    if (rc == kOk) rc = s.ui();
    if (rc != kOk) return rc;
    std::vector<planned> plans;
    bool ok = what == "install"   ? plan_install(s, names, sel, plans)
              : what == "upgrade" ? plan_upgrade(s, names, sel, plans)
                                  : plan_remove(s, names, cl.has("--only"), plans);
    if (!ok) return kFailed;
    return write_plan(s, plans,
                      what == "install"   ? "Install plan"
                      : what == "upgrade" ? "Upgrade plan"
                                          : "Removal plan");
}

} // namespace pz
