// Reading the plan of a change from pzum.
#include "gui/gzum-plan.h"

#include "gui/gzum-cmdline.h"
#include "gui/gzum-pzum-query.h"
#include "gui/gzum-pzum-run.h"

namespace gz {

namespace {

// Turns the command line of a change into a dry run of the same command and reads the answer into
// a plan. read_plan is the whole path: plan_command rewrites the line, pzum_query runs it and
// waits, and plan_from_json converts the document found in the output. The reply has no plan when
// the run failed or the document has the wrong shape, and an empty plan when pzum succeeded
// without writing a document. Nothing is kept between calls.
constexpr std::string_view kJoinErrors = " 2>&1";

std::string text_of(const json_value &v) {
    return v.str();
}

} // namespace

bool plan_first(unsigned action) {
    switch (action) {
    case PZUM_ACTION_INSTALL:
    case PZUM_ACTION_UPGRADE:
    case PZUM_ACTION_REMOVE:
    case PZUM_ACTION_AUTOREMOVE:
    case PZUM_ACTION_UNDO:
        return true;
    default:
        return false;
    }
}

std::optional<change_plan> plan_from_json(const json_value &doc) {
    if (doc.type() != json_value::kind::object) return std::nullopt;
    const json_value &actions = doc["actions"];
    // An empty array still makes a plan; a document without the array makes none, so it cannot
    // pass for a change with nothing to do.
    if (actions.type() != json_value::kind::array) return std::nullopt;
    change_plan plan;
    plan.request = text_of(doc["request"]);
    for (const json_value &a : actions.items()) {
        plan_entry e;
        e.action = text_of(a["action"]);
        e.name = text_of(a["name"]);
        e.variant = text_of(a["variant"]);
        e.old_version = text_of(a["old_version"]);
        e.new_version = text_of(a["new_version"]);
        e.requested = a["requested"].boolean(true);
        e.needed_by = text_of(a["needed_by"]);
        e.download_size = a["download_size"].number();
        e.size_change = a["size_change"].number();
        plan.entries.push_back(std::move(e));
    }
    plan.download_size = doc["totals"]["download_size"].number();
    plan.size_change = doc["totals"]["size_change"].number();
    for (const json_value &c : doc["conf_new"].items())
        plan.conf_new.push_back(
            {text_of(c["package"]), text_of(c["path"]), text_of(c["new_version_path"])});
    for (const json_value &h : doc["held_back"].items())
        plan.held_back.push_back({text_of(h["name"]), text_of(h["installed_version"]),
                                  text_of(h["new_version"]), text_of(h["reason"])});
    return plan;
}

std::string plan_command(const std::string &change_command) {
    const std::string program = program_word();
    // With the program word P, "P autoremove 2>&1" leaves " autoremove" and gives "P --format json
    // --dry-run autoremove".
    std::string rest = change_command.starts_with(program) ? change_command.substr(program.size())
                                                           : std::string(" ") + change_command;
    // Joined streams would mix pzum's messages into the output that holds the document and leave
    // r.err empty.
    if (std::string_view(rest).ends_with(kJoinErrors))
        rest.resize(rest.size() - kJoinErrors.size());
    return program + " --format json --dry-run" + rest;
}

plan_reply read_plan(const std::string &change_command) {
    plan_reply reply;
    reply.command = plan_command(change_command);
    const query_result r = pzum_query(reply.command);
    const std::string &output = r.out;
    reply.messages = r.err;
    // The status lines on standard output belong to what pzum says, too.
    for (std::size_t at = 0; at < output.size();) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (!line.starts_with('{')) reply.messages += line + "\n";
        // A last line without a newline has end at the size, so this steps past it and the loop
        // stops.
        at = end + 1;
    }
    // Checked after the messages are gathered, so a failed run still carries its reason.
    if (r.exit_status != 0) return reply;
    // A change with nothing to do (autoremove when everything is needed) writes no document.
    if (auto doc = json_document_in(output))
        reply.plan = plan_from_json(*doc);
    else
        reply.plan = change_plan{};
    return reply;
}

} // namespace gz
