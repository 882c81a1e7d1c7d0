// The whole sweep: per scenario, the uninterrupted run recorded, its points listed and run on
// the workers, and the totals and failures printed.
#ifndef ZUM_TESTS_CRASH_SWEEP_H
#define ZUM_TESTS_CRASH_SWEEP_H

#include "crash/options.h"
#include "crash/pzum_run.h"

namespace crash {

// 0 when no point failed, 1 when one did.
int run_sweep(const options &opts, const toolset &tools);

} // namespace crash

#endif
