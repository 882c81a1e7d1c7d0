// The plan of a change, read from pzum before the change runs: the same command line with
// "--format json --dry-run", whose summary says what will happen. Front-end internal.
#ifndef GZUM_GUI_GZUM_PLAN_H
#define GZUM_GUI_GZUM_PLAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/gzum-json.h"

namespace gz {

struct plan_entry {
    std::string action; // install, upgrade, downgrade, reinstall, remove
    std::string name, variant, old_version, new_version;
    bool requested = true;
    std::string needed_by;
    int64_t download_size = 0;
    int64_t size_change = 0;
};

struct plan_conf_new {
    std::string package, path, new_version_path;
};

struct plan_held_back {
    std::string name, installed_version, new_version, reason;
};

struct change_plan {
    std::string request;
    std::vector<plan_entry> entries;
    int64_t download_size = 0;
    int64_t size_change = 0;
    std::vector<plan_conf_new> conf_new;
    std::vector<plan_held_back> held_back;

    bool empty() const { return entries.empty() && held_back.empty(); }
};

// What pzum was asked and what it answered when asked for the plan.
struct plan_reply {
    std::string command;
    std::optional<change_plan> plan; // nothing: no plan could be made
    std::string messages;            // pzum's own lines (why it failed, what it noticed)
};

// Whether a request of the window (an action of pzum_execute) changes the system and so is
// planned and shown first.
bool plan_first(unsigned action);

// The summary document of a change.
std::optional<change_plan> plan_from_json(const json_value &doc);

// The plan command for the command line of a change (as pzum_execute builds it: the program
// word first, maybe " 2>&1" last): the same words with "--format json --dry-run" after the
// program, so that the plan is the one the change itself will make.
std::string plan_command(const std::string &change_command);

// Runs the plan command through the shell and reads its answer; blocks until it has ended.
plan_reply read_plan(const std::string &change_command);

} // namespace gz

#endif
