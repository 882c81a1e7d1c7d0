#!/usr/bin/env bash
# Builds a demo system root at DIR with the tools built in BUILD: a configuration, the
# directory backend, an inventory with a script directory, a trusted demo signer, two
# repositories of generated signed packages, and some packages installed (older versions,
# so that updates are on offer). Nothing outside DIR is touched; ZUM_SYSROOT=DIR points
# pzum and gzum at it.
#
# usage: demo/make-sandbox.sh DIR BUILD
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 DIR BUILD" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# The configuration holds real paths, so both must be absolute.
dir=$(realpath -m "$1")
build=$(realpath -m "$2")

zuk_build=$build/tools/zuk-build/zuk-build
pzum=$build/tools/pzum/pzum
module=$build/backends/zuc-dirs/zuc-dirs.so
for f in "$zuk_build" "$pzum" "$module"; do
    [ -e "$f" ] || { echo "$0: $f is missing: build the project in $build first" >&2; exit 1; }
done
ash=
for p in /bin/busybox /usr/bin/busybox /bin/dash /usr/bin/dash; do
    [ -x "$p" ] && { ash=$p; break; }
done
[ -n "$ash" ] || { echo "$0: neither busybox nor dash is installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "$0: python3 is needed to generate the catalogue" >&2; exit 1; }

marker=$dir/.zum-demo-sandbox
if [ -e "$dir" ]; then
    # Only ever replace a sandbox this script made.
    if [ ! -e "$marker" ] && [ -n "$(ls -A "$dir")" ]; then
        echo "$0: $dir exists and is not a demo sandbox; not touching it" >&2
        exit 1
    fi
    rm -rf "$dir"
fi

inv=$dir/var/lib/zum
mkdir -p "$dir/etc" "$dir/usr/lib/zum" "$dir/var/log" "$dir/srv/zum/keys"
for d in installed stagearea fileindex certstore scriptdir; do mkdir -p "$inv/$d"; done
ln -s "$ash" "$inv/scriptdir/ash"
cp "$module" "$dir/usr/lib/zum/zuc-dirs.so"

repos=$dir/srv/zum
cat >"$dir/etc/zum.conf" <<EOF
arch_name=x86_64
dist_name=zumdemo
dist_vers=1
zuc_backend=zuc-dirs.so
zuc_dirs=$repos/main:$repos/extra
zuc_cache_dir=$inv/catalogue
EOF

key=$repos/keys/demo-key.pem
cert=$repos/keys/demo-cert.pem
"$zuk_build" keygen --subject "/C=DE/O=Zum Demo/CN=Demo Packager" --key "$key" --cert "$cert" \
    --days 3650
"$zuk_build" trust "$cert" "$inv/certstore" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen-catalogue.py" --zuk-build "$zuk_build" --key "$key" --cert "$cert" \
    --work "$work" --out "$repos"
"$zuk_build" index "$repos/main"
"$zuk_build" index "$repos/extra"

# The installs run the real pzum on the sandbox, scripts and all.
export ZUM_SYSROOT=$dir
while read -r name version variant; do
    sel="version=$version"
    [ -n "$variant" ] && sel="$sel,variant=$variant"
    if ! out=$("$pzum" --yes install -o "$sel" "$name" 2>&1); then
        printf '%s\n' "$out" >&2
        echo "$0: installing $name $version failed" >&2
        exit 1
    fi
done <"$repos/installs.txt"
"$pzum" refresh >/dev/null
touch "$marker"

# CSV rows, less the header line.
count() { echo $(($("$pzum" list "$1" --format csv | grep -c .) - 1)); }
installed=$(count --installed)
updates=$(count --updates)
[ "$updates" -gt 0 ] || { echo "$0: no updates on offer in $dir" >&2; exit 1; }
echo "sandbox ready in $dir: $installed packages installed, $updates updates on offer"
