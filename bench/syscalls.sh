#!/usr/bin/env bash
# System calls per file (strace -c -f, every process of the command) of installing,
# updating and removing one package of N files (ZUM_BENCH_SYSCALL_FILES, default 10,000):
# pzum on a .zuk, pacman on a package of the same tree, dpkg on a .deb of it. Each side into
# a fresh root of its own; the update has the same paths and new content.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${ZUM_BENCH_SYSCALL_FILES:-10000}
dir=${ZUM_BENCH_BUILD:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUM_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zuk-build zuc-dirs pzum >/dev/null
tools/install-missing.sh strace pacman-package-manager dpkg-dev libarchive-tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zb=$dir/tools/zuk-build/zuk-build
pz=$(realpath "$dir/tools/pzum/pzum")
"$zb" keygen --subject "/O=Bench/CN=Bench Signer" --key "$work/key.pem" --cert "$work/cert.pem" >/dev/null

# The two builds of the tree, each packed three ways.
for v in 1 2; do
    tree=$work/tree$v
    mkdir -p "$tree/info"
    printf 'dn: ezukName=bench\nezukDescription: many small files\n' >"$tree/info/desc.txt"
    python3 - "$tree/data/usr/share/bench" "$n" "$v" <<'PY'
import os, sys
base, n, v = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(n):
    d = os.path.join(base, "d%03d" % (i % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(("line %d of build %s\n" % (i, v)) * (1 + i % 40))
PY
    "$zb" pack --key "$work/key.pem" --cert "$work/cert.pem" --name bench --version "$v.0" \
        --arch x86_64 -o "$work/bench-$v.zuk" "$tree" >/dev/null
    printf 'pkgname = bench\npkgver = %s.0-1\npkgdesc = many small files\nbuilddate = 1\npackager = Bench\nsize = 1\narch = x86_64\n' \
        "$v" >"$tree/data/.PKGINFO"
    bsdtar -czf "$work/bench-$v.0-1-x86_64.pkg.tar.gz" -C "$tree/data" .PKGINFO usr
    rm "$tree/data/.PKGINFO"
    mkdir -p "$tree/data/DEBIAN"
    printf 'Package: bench\nVersion: %s.0\nArchitecture: amd64\nMaintainer: Bench <b@example.org>\nDescription: many small files\n' \
        "$v" >"$tree/data/DEBIAN/control"
    dpkg-deb --root-owner-group -Zgzip --build "$tree/data" "$work/bench-$v.deb" >/dev/null
    rm -r "$tree/data/DEBIAN"
done

# The calls of one command: total from strace's summary line.
count() {
    if ! strace -c -f -o "$work/strace.txt" "$@" >"$work/out.txt" 2>&1; then
        tail -n 5 "$work/out.txt" >&2
        return 1
    fi
    awk '$NF == "total" { print $4 }' "$work/strace.txt"
}

zroot=$work/zum
inv=$zroot/var/lib/zum
for d in installed stagearea fileindex certstore scriptdir; do mkdir -p "$inv/$d"; done
mkdir -p "$zroot/etc" "$zroot/usr/lib/zum" "$work/repo"
cp "$dir/backends/zuc-dirs/zuc-dirs.so" "$zroot/usr/lib/zum/"
printf 'arch_name=x86_64\nzuc_backend=zuc-dirs.so\nzuc_dirs=%s\nzuc_cache_dir=%s\n' "$work/repo" \
    "$inv/catalogue" >"$zroot/etc/zum.conf"
"$zb" trust "$work/cert.pem" "$inv/certstore" >/dev/null
zum() { ZUM_SYSROOT=$zroot count "$pz" --yes "$@"; }
z_i=$(zum install "$work/bench-1.zuk")
z_u=$(zum upgrade "$work/bench-2.zuk")
z_r=$(zum remove bench)

proot=$work/pacman
mkdir -p "$proot/var/lib/pacman"
printf '[options]\nArchitecture = auto\nSigLevel = Never\nLocalFileSigLevel = Never\n' >"$work/pacman.conf"
pac() {
    count pacman --root "$proot" --dbpath "$proot/var/lib/pacman" --config "$work/pacman.conf" \
        --logfile /dev/null --noconfirm --noprogressbar "$@"
}
p_i=$(pac -U "$work/bench-1.0-1-x86_64.pkg.tar.gz")
p_u=$(pac -U "$work/bench-2.0-1-x86_64.pkg.tar.gz")
p_r=$(pac -R bench)

droot=$work/dpkg
mkdir -p "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/info"
: >"$droot/var/lib/dpkg/status"
dp() { count dpkg --root="$droot" --force-not-root --log=/dev/null --no-force-unsafe-io "$@"; }
d_i=$(dp -i "$work/bench-1.deb")
d_u=$(dp -i "$work/bench-2.deb")
d_r=$(dp --purge bench)

per() { python3 -c "print(f'{$1 / $n:8.1f}')"; }
echo "System calls per file, one package of $n files (strace -c -f of the whole command)"
printf '  %-10s %12s %12s %12s\n' "" "pzum" "pacman" "dpkg"
printf '  %-10s %12s %12s %12s\n' install "$(per "$z_i")" "$(per "$p_i")" "$(per "$d_i")"
printf '  %-10s %12s %12s %12s\n' update "$(per "$z_u")" "$(per "$p_u")" "$(per "$d_u")"
printf '  %-10s %12s %12s %12s\n' remove "$(per "$z_r")" "$(per "$p_r")" "$(per "$d_r")"
printf '  totals: pzum %s / %s / %s, pacman %s / %s / %s, dpkg %s / %s / %s\n' \
    "$z_i" "$z_u" "$z_r" "$p_i" "$p_u" "$p_r" "$d_i" "$d_u" "$d_r"
