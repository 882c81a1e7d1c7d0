// Stays only until the catalogue tests include support/sysroot_guard.h.
#include "support/sysroot_guard.h"
