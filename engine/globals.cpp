// The engine's process-wide state, defined in one place.
#include "engine/zum.h"

zum_handle *zum = nullptr;
