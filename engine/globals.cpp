// The process-wide state of the library, defined in one place.
#include "engine/zum.h"
#include "foundation/log.h"
#include "ui/zumui.h"

log_handle *llog = nullptr;
zum_handle *zum = nullptr;
zumui_handle *zumui = nullptr;
int vote_mode = 2;
int textmax = ZUMUI_TEXT_SIZE;
