// The main window's output pane and text shown in widgets, for the parts of the front-end
// that write them (the UI layer's GTK side, the privileged command runner).
#ifndef GZUM_GUI_GZUM_OUTPUT_H
#define GZUM_GUI_GZUM_OUTPUT_H

#include <string>

#include "gui/gzum-app-private.h"

namespace gz {

// text as GTK accepts it: valid UTF-8, invalid bytes replaced.
std::string valid_utf8(const char *text);
// Appends text at the end of the output pane.
void output_append(GzumApp *app, const char *text);
// Replaces the output pane's buffer by a new empty one.
void output_clear(GzumApp *app);

} // namespace gz

#endif
