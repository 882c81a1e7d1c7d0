#!/usr/bin/env bash
# The full power-cut sweep: at every point of an install, an upgrade and the removals of
# packages of 200 files where data is written but not flushed, the states a power cut may
# leave (see tests/crash/power_model.h: that data lost, or zeros, for all files at once and
# for each of the freshest alone) are recovered with `pzum recover` and judged as the kill
# sweep judges. Built in release mode; prints the points, states and failures per scenario.
# ZUM_POWER_FILES, ZUM_POWER_JOBS, ZUM_POWER_EVERY and ZUM_POWER_ALONE change its size.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${ZUM_POWER_FILES:-200}
jobs=${ZUM_POWER_JOBS:-$(nproc)}
every=${ZUM_POWER_EVERY:-1}
alone=${ZUM_POWER_ALONE:-4}
command -v strace >/dev/null || { echo "power_sweep.sh: strace is not installed" >&2; exit 2; }
dir=build/bench-crash
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zum-crash-sweep >/dev/null
echo "power sweep: $files files per package, one point in $every, $alone files lost alone," \
    "$jobs workers"
start=$(date +%s)
out=$dir/power-sweep.txt
status=0
"$dir/tests/crash/zum-crash-sweep" --scenario all --mode power --files "$files" \
    --jobs "$jobs" --every "$every" --power-files "$alone" >"$out" || status=$?
grep -v -e '^FAIL ' -e '^NOT REACHED ' -e '^BY DESIGN ' "$out" || true
echo "power sweep took $(($(date +%s) - start)) s; every line of it in $out"
exit "$status"
