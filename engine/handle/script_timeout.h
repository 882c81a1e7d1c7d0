// How long a package script may run, read from the system configuration when the handle
// is opened.
#ifndef ZUM_ENGINE_HANDLE_SCRIPT_TIMEOUT_H
#define ZUM_ENGINE_HANDLE_SCRIPT_TIMEOUT_H

#include "engine/zum.h"
#include "foundation/ekva.h"

namespace zu::handle {

inline constexpr const char *kScriptTimeoutKey = "script_timeout";

// Sets h->script_timeout from the key: decimal seconds, 0 for no limit. A malformed value
// is reported on standard error and the default used.
void read_script_timeout(ekva *cfg, zum_handle *h);

} // namespace zu::handle

#endif
