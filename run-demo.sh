#!/usr/bin/env bash
# Starts gzum on a demo system: installs what a fresh Debian 12 machine lacks, builds the
# project (build/demo), makes the demo system root (build/demo-sandbox) unless it is there,
# and runs the built gzum on it with the built pzum. Nothing outside the sandbox changes.
#
#   ./run-demo.sh                 build and start gzum (further arguments go to gzum)
#   ./run-demo.sh --sandbox-only  build the tools and the sandbox only
#   ./run-demo.sh --reset         make a fresh sandbox first, then start gzum
set -euo pipefail
cd "$(dirname "$0")"

sandbox_only=0
reset=0
while [ $# -gt 0 ]; do
    case "$1" in
    --sandbox-only) sandbox_only=1 ;;
    --reset) reset=1 ;;
    -h | --help)
        sed -n '2,8s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    --) shift; break ;;
    *) break ;;
    esac
    shift
done

deps=(cmake ninja-build g++ pkg-config libssl-dev libarchive-dev busybox libgtk-3-dev
      gettext python3)
tools/install-missing.sh "${deps[@]}"

build=$PWD/build/demo
sandbox=$PWD/build/demo-sandbox
# The translations are found where the build puts them, so LANGUAGE=de works uninstalled.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUM_TESTS=OFF \
    -DCMAKE_INSTALL_LOCALEDIR="$build/po" >/dev/null
if ((sandbox_only)); then
    cmake --build "$build" --target zuk-build pzum zuc-dirs
else
    cmake --build "$build"
fi

# A sandbox made elsewhere (a moved checkout) names repositories that are not there.
if ((reset)) || [ ! -e "$sandbox/.zum-demo-sandbox" ] ||
    ! grep -qx "zuc_dirs=$sandbox/srv/zum/main:$sandbox/srv/zum/extra" "$sandbox/etc/zum.conf"; then
    demo/make-sandbox.sh "$sandbox" "$build"
fi
((sandbox_only)) && exit 0

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "$0: no display to show gzum on (try: xvfb-run -a $0)" >&2
    exit 1
fi
export ZUM_SYSROOT=$sandbox
export GZUM_PZUM=$build/tools/pzum/pzum
echo "gzum on the demo system $sandbox (ZUM_SYSROOT), pzum $GZUM_PZUM"
exec "$build/gui/gzum" "$@"
