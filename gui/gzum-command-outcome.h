// Whether the command the window ran worked, and when it did not, the notice that says so:
// its output is gathered while it runs, its exit status judged when it ends.
#ifndef GZUM_GUI_GZUM_COMMAND_OUTCOME_H
#define GZUM_GUI_GZUM_COMMAND_OUTCOME_H

#include <string>

#include "gui/gzum-app-private.h"

namespace gz {

// A command starts: nothing gathered, no failure; an earlier notice goes away.
void outcome_begin(GzumApp *app);
// A line of its output (with its newline).
void outcome_line(const std::string &line);
// Its wait status (-1: could not be waited for) and the note said about it, or NULL.
void outcome_status(int status, const char *note);
// When the command failed, the notice for action and true; else false.
bool outcome_report(GzumApp *app, unsigned action);
// A command that could not be started at all.
void outcome_cannot_start(GzumApp *app, const char *message);

} // namespace gz

#endif
