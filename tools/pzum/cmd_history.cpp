// pzum history [ID]: the changing requests as the history store kept them. A query: no lock,
// and a record that cannot be read is named and left out, never hiding the others.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/history_format.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/history_store.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Shows stored transactions, either one line for each or a single one in full when an id is given.
// The command checks its options and parses the id before it starts the session, then passes the
// history directory to the listing or to the single view. Both views load a record with
// read_record and share the helpers for times and for the head of the JSON object. A damaged
// record costs the listing only that entry, but it fails the command when it is the one asked for.
void warn_damaged(const std::string &dir, std::int64_t id, const std::string &why) {
    complain("the history record %s/%s is damaged (%s); it is left out", dir.c_str(),
             history_file_name(id).c_str(), why.c_str());
}

// A time of zero or less counts as unset and gives a dash, which is how a record without an end
// shows. Other times come out in the local zone; if the conversion or the formatting fails, the
// bare number of seconds is returned instead.
std::string when(std::int64_t t) {
    if (t <= 0) return "-";
    const std::time_t tt = static_cast<std::time_t>(t);
    struct tm tm {};
    char buf[32];
    if (!::localtime_r(&tt, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm))
        return std::to_string(t);
    return buf;
}

// A negative for_uid means the request was made on nobody else's behalf. Zero is a valid uid, so a
// request made for root still gets the "for" part.
std::string who(const history_record &r) {
    if (r.for_uid < 0) return r.user;
    return r.user + " for " + r.for_user;
}

// What was done, by action, in a fixed order.
std::vector<std::pair<std::string, int>> counts(const history_record &r) {
    std::vector<std::pair<std::string, int>> out;
    for (const char *a : {"install", "upgrade", "downgrade", "reinstall", "remove", "mark"}) {
        int n = 0;
        // Only packages marked done count. A record with five upgrades of which two were done
        // gives "upgrade 2", and an action with no finished package is left out by the test below,
        // from the JSON counts as well.
        for (const history_package &p : r.packages) n += p.done && p.action == a;
        if (n) out.emplace_back(a, n);
    }
    return out;
}

// Joins the counts with commas, for example "install 2, remove 1". The text for an empty result
// also covers a record that lists packages none of which was done.
std::string counts_text(const history_record &r) {
    std::string out;
    for (const auto &[action, n] : counts(r))
        out += (out.empty() ? "" : ", ") + action + " " + std::to_string(n);
    return out.empty() ? "nothing changed" : out;
}

// Writes members into an object the caller has already opened and leaves it open, so that show_one
// can add the package list after them. Unset values are written as null instead of being dropped,
// which gives both views the same set of keys.
void json_head(json_writer &j, const history_record &r) {
    j.member("id", r.id).member("start", r.start);
    j.key("end");
    if (r.end > 0)
        j.value(r.end);
    else
        j.null();
    j.member("user", std::string_view(r.user)).member("uid", r.uid);
    j.key("for_user");
    if (r.for_uid >= 0)
        j.value(std::string_view(r.for_user));
    else
        j.null();
    j.key("for_uid");
    if (r.for_uid >= 0)
        j.value(r.for_uid);
    else
        j.null();
    j.member("command_line", std::string_view(r.command))
        .member("result", std::string_view(r.result));
    j.key("undoes");
    if (r.undoes > 0)
        j.value(r.undoes);
    else
        j.null();
    j.key("counts").begin_object();
    for (const auto &[action, n] : counts(r)) j.member(action, static_cast<std::int64_t>(n));
    j.end_object();
}

// The JSON document is built up in memory and printed once after the loop, while text lines go out
// as each record is read. Damaged records do not change the exit code: they are complained about
// and, in JSON, also listed by file name.
int list_all(session &s, const std::string &dir) {
    const bool json = s.opts().format == report_format::json;
    json_writer j;
    if (json) j.begin_object().member("command", "history").key("transactions").begin_array();
    std::vector<std::int64_t> damaged;
    bool any = false;
    for (std::int64_t id : record_ids(dir)) {
        history_record r;
        std::string why;
        if (!read_record(dir, id, r, why)) {
            warn_damaged(dir, id, why);
            damaged.push_back(id);
            continue;
        }
        any = true;
        if (json) {
            j.begin_object();
            json_head(j, r);
            j.end_object();
            continue;
        }
        output_line("%lld  %s  %s  %s  %s  %s", static_cast<long long>(r.id), when(r.start).c_str(),
                    who(r).c_str(), r.command.c_str(), r.result.c_str(), counts_text(r).c_str());
    }
    if (json) {
        j.end_array().key("damaged").begin_array();
        for (std::int64_t id : damaged) j.value(std::string_view(history_file_name(id)));
        j.end_array().end_object();
        return j.print() ? kOk : kFailed;
    }
    if (!any) status("the history holds no transaction");
    return kOk;
}

// Builds the text after the action, such as "foo (static) 1.0 -> 1.1, as a dependency of bar, not
// done". The variant appears only when it is set and is not "default", and only upgrades and
// downgrades show two versions.
std::string package_line(const history_package &p) {
    std::string line = p.name;
    if (!p.variant.empty() && p.variant != "default") line += " (" + p.variant + ")";
    if (p.action == "upgrade" || p.action == "downgrade")
        line += " " + p.old_version + " -> " + p.new_version;
    else if (p.action == "remove")
        line += " " + p.old_version;
    else
        line += " " + p.new_version;
    if (p.reason == "dependency")
        line += p.needed_by.empty() ? ", as a dependency" : ", as a dependency of " + p.needed_by;
    if (!p.done) line += ", not done";
    return line;
}

int show_one(session &s, const std::string &dir, std::int64_t id) {
    const std::vector<std::int64_t> ids = record_ids(dir);
    // Looking the id up first separates a transaction that does not exist from one whose record
    // cannot be read; each has its own message.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        complain("there is no transaction %lld in the history", static_cast<long long>(id));
        return kFailed;
    }
    history_record r;
    std::string why;
    if (!read_record(dir, id, r, why)) {
        complain("the history record %s/%s is damaged (%s)", dir.c_str(),
                 history_file_name(id).c_str(), why.c_str());
        return kFailed;
    }
    if (s.opts().format == report_format::json) {
        json_writer j;
        j.begin_object().member("command", "history").key("transaction").begin_object();
        json_head(j, r);
        j.key("packages").begin_array();
        for (const history_package &p : r.packages) {
            j.begin_object().member("action", std::string_view(p.action));
            j.member("name", std::string_view(p.name))
                .member("variant", std::string_view(p.variant));
            j.member("old_version", std::string_view(p.old_version));
            j.member("new_version", std::string_view(p.new_version));
            j.member("reason", std::string_view(p.reason));
            j.key("needed_by");
            if (p.needed_by.empty())
                j.null();
            else
                j.value(std::string_view(p.needed_by));
            j.member("done", p.done).end_object();
        }
        j.end_array().end_object().end_object();
        return j.print() ? kOk : kFailed;
    }
    output_line("Transaction %lld", static_cast<long long>(r.id));
    output_line("Started:  %s", when(r.start).c_str());
    output_line("Ended:    %s", when(r.end).c_str());
    if (r.for_uid >= 0)
        output_line("User:     %s (uid %lld) for %s (uid %lld)", r.user.c_str(),
                    static_cast<long long>(r.uid), r.for_user.c_str(),
                    static_cast<long long>(r.for_uid));
    else
        output_line("User:     %s (uid %lld)", r.user.c_str(), static_cast<long long>(r.uid));
    output_line("Command:  %s", r.command.c_str());
    output_line("Result:   %s", r.result.c_str());
    if (r.undoes > 0) output_line("Undoes:   transaction %lld", static_cast<long long>(r.undoes));
    output_line("Packages:");
    // The column is nine wide because the longest actions, "downgrade" and "reinstall", have nine
    // letters.
    for (const history_package &p : r.packages)
        output_line("  %-9s %s", p.action.c_str(), package_line(p).c_str());
    return kOk;
}

} // namespace

int cmd_history(session &s, const command_line &cl) {
    cl.only_options({});
    if (cl.operands.size() > 1) throw usage_error{"history: name at most one transaction"};
    // text_only throws for every format but text, so JSON has to be let past it here; CSV and LDIF
    // are refused.
    if (s.opts().format != report_format::json) text_only(s.opts(), "history");
    std::int64_t id = 0;
    if (!cl.operands.empty() && !parse_id(cl.operands[0], id)) {
        complain("%s is not a transaction id (the history lists them)", cl.operands[0].c_str());
        return kFailed;
    }
    int rc = s.start(false);
    if (rc != kOk) return rc;
    const std::string dir = history_dir(s);
    return cl.operands.empty() ? list_all(s, dir) : show_one(s, dir, id);
}

} // namespace pz
