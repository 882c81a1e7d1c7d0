// Stays only until the catalogue and planning tests include support/log_capture.h.
#include "support/log_capture.h"
