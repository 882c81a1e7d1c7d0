// Stays only until the catalogue and planning tests include support/stamp.h.
#include "support/stamp.h"
