#!/usr/bin/env bash
# Gives every fuzz target (or the ones named) one CPU-hour, spread over all cores, then
# measures how much of its files the corpora reach. Long: about an hour per 15 cores per
# target-hour; FUZZ_CPU_SECONDS changes the budget.
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=${FUZZ_CPU_SECONDS:-3600}
workers=$(nproc)
FUZZ_WORKERS=$workers fuzz/run.sh $(((cpu + workers - 1) / workers)) "$@"
fuzz/coverage.sh "$@"
