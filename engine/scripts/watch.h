// Watching one spawned run to its end: its output passed on, its time limit, stop signals.
#ifndef ZUM_ENGINE_SCRIPTS_WATCH_H
#define ZUM_ENGINE_SCRIPTS_WATCH_H

#include <signal.h>
#include <sys/types.h>

#include "engine/scripts_internal.h"
#include "foundation/unique_fd.h"

namespace zu::scripts {

// Relays what the child pid (leader of its own process group) writes to out and err onto
// our standard output and error until the child itself has ended, waiting under wait_mask
// so that a stop signal noted in stop interrupts the wait. The wait status, or -1 when the
// run was stopped at its time limit or by a signal.
int watch(pid_t pid, zu::unique_fd out, zu::unique_fd err, const run_control &control,
          const sigset_t &wait_mask, volatile sig_atomic_t &stop);

} // namespace zu::scripts

#endif
