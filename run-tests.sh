#!/usr/bin/env bash
# The project's one test command: installs what a fresh Debian 12 machine lacks, then
# configures, builds and runs the whole suite twice, as a normal build and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and gives every fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")"

deps=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
      libssl-dev libarchive-dev libarchive-tools libgtest-dev googletest busybox
      libgtk-3-dev xvfb xauth gettext python3 libcurl4-openssl-dev nginx-light strace
      pkexec polkitd dbus)
tools/install-missing.sh "${deps[@]}"

jobs=$(nproc)
for kind in normal sanitize; do
    dir=build/$kind
    flags=()
    [ "$kind" = sanitize ] && flags=(-DZUM_SANITIZE=ON)
    echo "== $kind build"
    cmake -S . -B "$dir" -G Ninja "${flags[@]}"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== fuzz targets (short run; fuzz/run.sh SECONDS for a long one)"
bash fuzz/run.sh "${ZUM_FUZZ_SECONDS:-10}"
