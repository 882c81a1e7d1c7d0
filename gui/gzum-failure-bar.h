// A failed command or request shown in the main window: an info bar under the menus with
// one line saying what failed and the command's output behind a "Details" expander.
#ifndef GZUM_GUI_GZUM_FAILURE_BAR_H
#define GZUM_GUI_GZUM_FAILURE_BAR_H

#include <string>

#include "gui/gzum-app-private.h"

namespace gz {

// Shows (or replaces) the notice; details may be empty (no expander then).
void failure_show(GzumApp *app, const std::string &what, const std::string &details);
// Hides the notice, if any.
void failure_hide(GzumApp *app);
// The bar, or NULL before the first failure.
GtkWidget *failure_bar(GzumApp *app);

} // namespace gz

#endif
