#!/usr/bin/env bash
# The full crash sweep: pzum killed (SIGKILL) at every change it makes to the system root,
# and each of its writes, renames, removals, directory creations, opens for writing and
# flushes made to fail with ENOSPC, EIO and EACCES, for an install, an upgrade and a removal
# of packages of 200 files; after every point `pzum recover` must leave each path as it was
# before the command or as an uninterrupted run leaves it. Built in release mode; prints the
# points swept, not reached and failed per scenario and mode, and the totals.
# ZUM_CRASH_FILES, ZUM_CRASH_JOBS and ZUM_CRASH_EVERY change the size of the sweep.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${ZUM_CRASH_FILES:-200}
jobs=${ZUM_CRASH_JOBS:-$(nproc)}
every=${ZUM_CRASH_EVERY:-1}
command -v strace >/dev/null || { echo "crash_sweep.sh: strace is not installed" >&2; exit 2; }
dir=build/bench-crash
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zum-crash-sweep >/dev/null
echo "crash sweep: $files files per package, one point in $every, both modes, $jobs workers"
start=$(date +%s)
# A line per failing point can run to thousands: they go to a file, the totals to the screen.
out=$dir/crash-sweep.txt
status=0
"$dir/tests/crash/zum-crash-sweep" --scenario all --mode both --files "$files" \
    --jobs "$jobs" --every "$every" >"$out" || status=$?
grep -v -e '^FAIL ' -e '^NOT REACHED ' -e '^BY DESIGN ' "$out" || true
echo "crash sweep took $(($(date +%s) - start)) s; every line of it in $out"
exit "$status"
