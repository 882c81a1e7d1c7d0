#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them, each beside its peer or yardstick, in
# one go: listing 5,000 installed packages (dpkg-query over the same packages); unpacking and
# checking a signed package of 10,000 files (bsdtar and sha1sum over the same payload); a
# catalogue of 50,000 records through the directory backend (the index read alone); installing,
# updating and removing one package of 10,000 files and 200 packages of 50 files, each run
# into a fresh system root, durable and with the flushes turned off (unsafe_io = yes; dpkg
# --root on .deb files of the same trees, without and with --force-unsafe-io; bsdtar on the
# bare payloads); the front-end's Install view loading that catalogue through its real start-up
# and pzum, under xvfb-run, then Select All, typing into its search and a refresh from the menu
# (a plain GtkListStore filled and sorted at once beside it); over
# HTTP from nginx on loopback, a signed index of 50,000 entries refreshed through pzum, cold
# and unchanged, with the peak memory of refresh, search and list beside it (and the same for
# 1,000,000 entries), and 50 packages downloaded and installed one at a time and four at a time,
# without and with a per-connection rate limit (curl fetching the same files beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=${ZUM_BENCH_PACKAGES:-5000}
files=${ZUM_BENCH_FILES:-10000}
txn_files=${ZUM_BENCH_TXN_FILES:-10000}
txn_packages=${ZUM_BENCH_TXN_PACKAGES:-200}
txn_runs=${ZUM_BENCH_TXN_RUNS:-3}
view_runs=${ZUM_BENCH_VIEW_RUNS:-3}
http_entries=${ZUM_BENCH_HTTP_ENTRIES:-50000}
http_large_entries=${ZUM_BENCH_HTTP_LARGE_ENTRIES:-1000000}
http_packages=${ZUM_BENCH_HTTP_PACKAGES:-50}
http_kib=${ZUM_BENCH_HTTP_KIB:-256}
http_runs=${ZUM_BENCH_HTTP_RUNS:-3}
# The peers and tools the benchmarks compare with, installed where they are missing.
tools/install-missing.sh pacman-package-manager libarchive-tools dpkg-dev strace time xvfb xauth \
    nginx-light curl
# The build directory may be set, so that several people can run this at once.
dir=${ZUM_BENCH_BUILD:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUM_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zum-bench zuk-build zuc-dirs pzum >/dev/null
# The front-end, and with it the view benchmark, is built only where GTK is found.
view_bench=
if cmake --build "$dir" --target help | grep -q '^zum-bench-view:'; then
    cmake --build "$dir" -j "$(nproc)" --target zum-bench-view >/dev/null
    view_bench=$dir/bench/zum-bench-view
fi
# The HTTP benchmark is built only where nginx is found.
http_bench=
if cmake --build "$dir" --target help | grep -q '^zum-bench-http:'; then
    cmake --build "$dir" -j "$(nproc)" --target zum-bench-http zuc-http >/dev/null
    http_bench=$dir/bench/zum-bench-http
fi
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

# The front-end over the catalogue the catalogue benchmark made: a system root with the
# directory backend, an empty inventory (so every record is installable) and a configuration
# pointing at that repository; the window refreshes it through the built pzum.
if [ -z "$view_bench" ]; then
    echo "The front-end's Install view: skipped (the front-end is not built: no GTK 3)"
elif ! command -v xvfb-run >/dev/null; then
    echo "The front-end's Install view: skipped (xvfb-run is not installed)"
else
    vroot=$work/view-root
    vinv=$vroot/var/lib/zum
    mkdir -p "$vroot/etc" "$vroot/usr/lib/zum" "$vroot/var/log" "$work/view"
    for d in installed stagearea fileindex certstore scriptdir; do mkdir -p "$vinv/$d"; done
    cp "$dir/backends/zuc-dirs/zuc-dirs.so" "$vroot/usr/lib/zum/zuc-dirs.so"
    cat >"$vroot/etc/zum.conf" <<EOF
arch_name=x86_64
zuc_backend=zuc-dirs.so
zuc_dirs=$work/catalogue/repo
zuc_cache_dir=$vinv/catalogue
EOF
    # The window's own messages go to a file, shown only when the run fails.
    if ! ZUM_SYSROOT=$vroot GZUM_PZUM=$(realpath "$dir/tools/pzum/pzum") \
        xvfb-run -a "$view_bench" "$work/view" "$view_runs" 2>"$work/view/stderr.txt"; then
        cat "$work/view/stderr.txt" >&2
        exit 1
    fi
fi

echo
if [ -z "$http_bench" ]; then
    echo "The catalogue over HTTP: skipped (nginx is not installed)"
elif ! command -v curl >/dev/null; then
    echo "The catalogue over HTTP: skipped (curl is not installed)"
else
    mkdir -p "$work/http"
    "$http_bench" "$work/http" "$dir/tools/pzum/pzum" "$dir/backends/zuc-http/zuc-http.so" \
        "$http_entries" "$http_packages" "$http_kib" "$http_runs"
    # The same catalogue at scale, its time and memory only (no installs).
    rm -rf "$work/http"
    mkdir -p "$work/http"
    ZUM_BENCH_HTTP_CATALOGUE_ONLY=1 "$http_bench" "$work/http" "$dir/tools/pzum/pzum" \
        "$dir/backends/zuc-http/zuc-http.so" "$http_large_entries" 1 "$http_kib" 1
fi

echo
# Real Debian packages imported and installed beside dpkg (downloaded at run time).
bench/debian_import.sh "$zb" "$dir/tools/pzum/pzum" "$dir/backends/zuc-dirs/zuc-dirs.so"
