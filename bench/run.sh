#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them, each beside its peer or yardstick, in
# one go: listing 5,000 installed packages (dpkg-query over the same packages); unpacking and
# checking a signed package of 10,000 files (bsdtar and sha1sum over the same payload); a
# catalogue of 50,000 records through the directory backend (the index read alone); installing,
# updating and removing one package of 10,000 files and 200 packages of 50 files, each run
# into a fresh system root (dpkg --root on .deb files of the same trees, and bsdtar on the
# bare payloads).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=${ZUM_BENCH_PACKAGES:-5000}
files=${ZUM_BENCH_FILES:-10000}
txn_files=${ZUM_BENCH_TXN_FILES:-10000}
txn_packages=${ZUM_BENCH_TXN_PACKAGES:-200}
txn_runs=${ZUM_BENCH_TXN_RUNS:-3}
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUM_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zum-bench zuk-build zuc-dirs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zb=$dir/tools/zuk-build/zuk-build

# A trusted signer, and a tree of small files spread over directories.
root=$work/root
mkdir -p "$root/inv/certstore"
echo "arch_name=x86_64" >"$root/zum.conf"
"$zb" keygen --subject "/O=Bench/CN=Bench Signer" --key "$work/key.pem" --cert "$work/cert.pem" >/dev/null
"$zb" trust "$work/cert.pem" "$root/inv/certstore" >/dev/null
tree=$work/tree
mkdir -p "$tree/info"
printf 'dn: ezukName=bench\nezukDescription: many small files\n' >"$tree/info/desc.txt"
python3 - "$tree/data/usr/share/bench" "$files" <<'PY'
import os, sys
base, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(base, "d%03d" % (i % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(("line %d of a small file\n" % i) * (1 + i % 40))
PY
"$zb" pack --key "$work/key.pem" --cert "$work/cert.pem" --name bench --version 1.0 \
    --arch x86_64 -o "$work/bench.zuk" "$tree" >/dev/null

echo "zum benchmarks ($(nproc) cores; medians of 5 runs)"
"$dir/bench/zum-bench" "$work" "$packages" "$work/bench.zuk" "$root" "$files" \
    "$dir/backends/zuc-dirs/zuc-dirs.so" \
    "$zb" "$work/key.pem" "$work/cert.pem" "$txn_files" "$txn_packages" "$txn_runs"
