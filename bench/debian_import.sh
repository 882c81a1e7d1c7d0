#!/usr/bin/env bash
# Real Debian packages, imported with zuk-build import-deb and installed all in one request
# with pzum into a fresh system root, beside dpkg --root --unpack of the same .deb files
# (durable, then with --force-unsafe-io); the two trees compared (paths, modes, link
# targets, content), then everything removed and what is left shown.
#
# Dependencies outside the set get stand-ins: an empty package of that name, so pzum's
# dependency walk runs as it would on a real system; dpkg is told --force-depends.
# Maintainer scripts are not carried over by the import, and dpkg --root would run them in
# a root without a shell, so dpkg is given the same packages rebuilt without them (the
# data archive unchanged, compressed with xz as Debian does).
#
# usage: debian_import.sh ZUK-BUILD PZUM ZUC-DIRS.so
set -euo pipefail
zb=$(realpath "$1")
pzum=$(realpath "$2")
dirs_module=$(realpath "$3")
packages="bash coreutils sed grep tar gzip findutils diffutils less nano openssh-client sudo
curl libcurl4 libssl3 ca-certificates tzdata procps iproute2 vim-tiny"
echo "Debian packages: import-deb, then pzum and dpkg --root side by side"
for tool in apt-get dpkg dpkg-deb python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "  skipped ($tool is not installed)"
        exit 0
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debs"
got=0
for p in $packages; do
    if (cd "$work/debs" && timeout 120 apt-get download -q "$p" >/dev/null 2>&1); then
        got=$((got + 1))
    fi
done
if [ "$got" -eq 0 ]; then
    echo "  skipped (apt-get download fetched nothing: no network or no package lists)"
    exit 0
fi
debs=("$work"/debs/*.deb)
bytes=$(cat "${debs[@]}" | wc -c)
echo "  $got of 20 packages downloaded, $((bytes / 1024)) KiB of .deb files"

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

"$zb" keygen --subject "/O=Bench/CN=Debian import" --key "$work/key.pem" --cert "$work/cert.pem" >/dev/null
repo=$work/repo
mkdir -p "$repo"
sync
t0=$(now)
"$zb" import-deb --key "$work/key.pem" --cert "$work/cert.pem" -o "$repo" "${debs[@]}" \
    >"$work/import.out" 2>"$work/import.err"
t_import=$(elapsed "$t0" "$(now)")
warnings=$(grep -c 'warning:' "$work/import.err" || true)

# The names in the set, and a stand-in for every dependency outside it.
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort -u)
deps=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Pre-Depends Depends; done | python3 -c '
import re, sys
for line in sys.stdin:
    line = line.split(":", 1)[1] if re.match(r"^[A-Za-z-]+:", line) else line
    for item in line.split(","):
        first = item.split("|")[0].strip()
        if first:
            print(re.split(r"[\s(:\[<]", first)[0])
' | sort -u)
stubs=0
mkdir -p "$work/stub"
for dep in $(comm -13 <(echo "$names") <(echo "$deps")); do
    "$zb" pack --key "$work/key.pem" --cert "$work/cert.pem" --name "$dep" --version 0 \
        --arch any --description "stand-in for a package outside the benchmark" \
        -o "$repo/$dep.zuk" "$work/stub" >/dev/null
    stubs=$((stubs + 1))
done
"$zb" index "$repo" >/dev/null

# A fresh system root for pzum: inventory, trusted signer, the directory backend.
zum_root() {
    local r=$1 unsafe=$2
    local inv=$r/var/lib/zum
    for d in installed stagearea fileindex certstore scriptdir; do mkdir -p "$inv/$d"; done
    mkdir -p "$r/etc" "$r/usr/lib/zum"
    cp "$dirs_module" "$r/usr/lib/zum/zuc-dirs.so"
    ln -s "$(command -v busybox || command -v dash)" "$inv/scriptdir/ash"
    "$zb" trust "$work/cert.pem" "$inv/certstore" >/dev/null
    cat >"$r/etc/zum.conf" <<CONF
arch_name=x86_64
zuc_backend=zuc-dirs.so
zuc_dirs=$repo
zuc_cache_dir=$inv/catalogue
unsafe_io=$unsafe
CONF
}
dpkg_root() {
    mkdir -p "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/info"
    : >"$1/var/lib/dpkg/status"
}
dpkg_in() {
    local r=$1
    shift
    dpkg --root="$r" --admindir="$r/var/lib/dpkg" --log=/dev/null --force-depends \
        --force-remove-essential "$@"
}

# The same packages for dpkg, without their maintainer scripts.
mkdir -p "$work/plain" "$work/x"
for d in "${debs[@]}"; do
    x=$work/x/$(basename "$d")
    dpkg-deb -R "$d" "$x"
    rm -f "$x"/DEBIAN/{preinst,postinst,prerm,postrm,config}
    dpkg-deb -Zxz --build "$x" "$work/plain/$(basename "$d")" >/dev/null
    rm -rf "$x"
done
plain=("$work"/plain/*.deb)

# pzum, durable and unsafe; dpkg, durable and unsafe. Install all at once, then remove all.
run_zum() {
    local r=$1 unsafe=$2
    zum_root "$r" "$unsafe"
    sync
    local t=$(now)
    ZUM_SYSROOT=$r "$pzum" --yes install $names >"$r.install.log" 2>&1 || {
        tail -n 20 "$r.install.log"
        return 1
    }
    echo "$(elapsed "$t" "$(now)")"
}
remove_zum() {
    local r=$1
    sync
    local t=$(now)
    ZUM_SYSROOT=$r "$pzum" --yes remove $names $(comm -13 <(echo "$names") <(echo "$deps")) \
        >"$r.remove.log" 2>&1 || {
        tail -n 20 "$r.remove.log"
        return 1
    }
    echo "$(elapsed "$t" "$(now)")"
}
run_dpkg() {
    local r=$1 io=$2
    dpkg_root "$r"
    sync
    local t=$(now)
    dpkg_in "$r" "$io" --unpack "${plain[@]}" >"$r.install.log" 2>&1 || {
        tail -n 20 "$r.install.log"
        return 1
    }
    echo "$(elapsed "$t" "$(now)")"
}
remove_dpkg() {
    local r=$1 io=$2
    sync
    local t=$(now)
    dpkg_in "$r" "$io" --remove $names >"$r.remove.log" 2>&1 || {
        tail -n 20 "$r.remove.log"
        return 1
    }
    echo "$(elapsed "$t" "$(now)")"
}

zi=$(run_zum "$work/zum" no)
zu=$(run_zum "$work/zum-unsafe" yes)
di=$(run_dpkg "$work/dpkg" --no-force-unsafe-io)
du=$(run_dpkg "$work/dpkg-unsafe" --force-unsafe-io)
compare=$(python3 "$(dirname "$0")/compare_trees.py" "$work/dpkg" "$work/zum")
zr=$(remove_zum "$work/zum")
zru=$(remove_zum "$work/zum-unsafe")
dr=$(remove_dpkg "$work/dpkg" --no-force-unsafe-io)
dru=$(remove_dpkg "$work/dpkg-unsafe" --force-unsafe-io)
left_zum=$(python3 "$(dirname "$0")/compare_trees.py" --left "$work/zum" 0)
left_dpkg=$(python3 "$(dirname "$0")/compare_trees.py" --left "$work/dpkg" 0)

printf '  %-34s %20s %20s\n' "" "pzum" "dpkg --root"
printf '  %-34s %19ss %20s\n' "import-deb ($got .deb, $warnings warnings)" "$t_import" "-"
printf '  %-34s %19ss %19ss\n' "install all, durable" "$zi" "$di"
printf '  %-34s %19ss %19ss\n' "install all, unsafe io" "$zu" "$du"
printf '  %-34s %19ss %19ss\n' "remove all, durable" "$zr" "$dr"
printf '  %-34s %19ss %19ss\n' "remove all, unsafe io" "$zru" "$dru"
printf '  %-34s %20s %20s\n' "left after removal" "$left_zum" "$left_dpkg"
echo "  ($stubs stand-ins for dependencies outside the set; durable trees compared)"
echo "$compare" | sed 's/^/  /'
echo "  left by pzum after removal (first 5 files):"
python3 "$(dirname "$0")/compare_trees.py" --left "$work/zum" 5 | tail -n +2
echo "  left by dpkg --remove (first 5 files):"
python3 "$(dirname "$0")/compare_trees.py" --left "$work/dpkg" 5 | tail -n +2
