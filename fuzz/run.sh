#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) from its
# seeds, with FUZZ_WORKERS processes (default 1; more use libFuzzer's fork mode, so a target
# gets SECONDS x FUZZ_WORKERS of CPU time). Targets may be named after SECONDS. A crash, leak
# or time-out fails the run and leaves its input in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
workers=${FUZZ_WORKERS:-1}
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZUM_FUZZ=ON -DZUM_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
mkdir -p "$dir/artifacts"
chosen=("$@")
fork=()
if ((workers > 1)); then fork=(-fork="$workers"); fi
for exe in "$dir"/fuzz/fuzz_*; do
    name=$(basename "$exe")
    if ((${#chosen[@]})) && [[ " ${chosen[*]} " != *" $name "* ]]; then continue; fi
    seeds=fuzz/seeds/${name#fuzz_}
    corpus=$dir/corpus/$name
    mkdir -p "$corpus"
    echo "-- $name: $seconds s x $workers"
    # A payload header claiming more than its file can hold is refused before libarchive
    # reserves it, so a single allocation is held to the memory limit too.
    "$exe" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" \
        "$corpus" "$seeds" 2>"$dir/$name.log" || {
        tail -n 60 "$dir/$name.log"
        echo "$name failed"
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE|^#[0-9]+: cov:' "$dir/$name.log" | tail -n 1
done
echo "fuzz targets ran clean"
