// The outcome of the running command. One command runs at a time, so one record of it.
#include "gui/gzum-command-outcome.h"

#include <glib/gi18n.h>

#include <string_view>

#include "gui/gzum-failure-bar.h"
#include "gui/gzum-pzum-run.h"

namespace gz {

namespace {

// Output kept for the notice's details; a command that says more keeps its last part.
constexpr std::size_t kKeep = 256 * 1024;

std::string gathered;
std::string reason;
bool failed = false;

const char *what_failed(unsigned action) {
    switch (action) {
    case PZUM_ACTION_INSTALL:
        return _("Installing failed");
    case PZUM_ACTION_UPGRADE:
        return _("Updating failed");
    case PZUM_ACTION_CLEANUP:
        return _("Cleaning up failed");
    case PZUM_ACTION_REFRESH:
        return _("Refreshing the catalogue failed");
    default:
        return _("The command failed");
    }
}

constexpr std::string_view kPzum = "pzum: ";
// pzum's own plain line on a change it could not make: "pzum: cannot install X: reason".
constexpr std::string_view kCannot = "pzum: cannot ";

std::string_view trimmed(std::string_view line) {
    if (line.starts_with(kPzum)) line.remove_prefix(kPzum.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// Why the command gave up: pzum's plain "cannot" line when it said one (whatever followed
// it), else the last thing it said.
std::string reason_said() {
    std::string_view rest(gathered);
    std::string_view last;
    while (!rest.empty()) {
        if (rest.back() == '\n') rest.remove_suffix(1);
        const std::size_t nl = rest.rfind('\n');
        const std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
        if (line.starts_with(kCannot)) return std::string(trimmed(line));
        if (last.empty()) last = trimmed(line);
    }
    return std::string(last);
}

} // namespace

void outcome_begin(GzumApp *app) {
    gathered.clear();
    reason.clear();
    failed = false;
    failure_hide(app);
}

void outcome_line(const std::string &line) {
    gathered += line;
    if (gathered.size() > 2 * kKeep) gathered.erase(0, gathered.size() - kKeep);
}

void outcome_status(int status, const char *note) {
    if (status == 0) return;
    failed = true;
    // Taken before the window's own note about the exit goes in.
    reason = reason_said();
    if (note) gathered += note;
}

bool outcome_report(GzumApp *app, unsigned action) {
    if (!failed) return false;
    std::string line = what_failed(action);
    if (!reason.empty()) line += ": " + reason;
    failure_show(app, line, gathered);
    gzum_app_status(app, line.c_str());
    return true;
}

void outcome_cannot_start(GzumApp *app, const char *message) {
    // Nothing ran, so there is no output to show.
    failure_show(app, message ? message : _("The command could not be started"), "");
}

} // namespace gz
