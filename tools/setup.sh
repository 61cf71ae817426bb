#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillwort, builds it, then runs the program or the tests.
#   tools/setup.sh run [FILE]   install, build, start quillwort
#   tools/setup.sh test         install, build, run every test through ctest
#   tools/setup.sh screenshots  install, build, grab the README's pictures into docs/
#   tools/setup.sh package      install, build, make the Debian package quillwort_<version>_amd64.deb
#                               in the build folder (install it with apt-get install ./quillwort_*.deb)
# Safe to run again: installed packages and an existing build are reused.
set -euo pipefail

mode=${1:-}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLWORT_BUILD_DIR:-$root/build}

packages=(g++ cmake make pkg-config qt6-base-dev libgl-dev mdbtools-dev libsqlite3-dev
    googletest libgtest-dev libbenchmark-dev fonts-liberation2 fonts-dejavu-core xvfb xauth
    dpkg-dev file appstream desktop-file-utils libqscintilla2-qt6-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2

case "$mode" in
run)
    exec "$build/bin/quillwort" "$@"
    ;;
test)
    cd "$build"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ctest --output-on-failure --no-tests=error -j2
    ;;
screenshots)
    fixtures=${QUILLWORT_FIXTURES:-$root/../shared/fixtures}
    QT_QPA_PLATFORM=offscreen "$build/bin/quillwort-screenshots" "$fixtures/nwind.mdb" "$root/docs"
    ;;
package)
    # CPack's DEB generator; dpkg-shlibdeps declares the libraries the programs need.
    cd "$build"
    rm -f quillwort_*.deb
    cpack -G DEB
    ls "$build"/quillwort_*.deb
    ;;
*)
    echo "usage: tools/setup.sh run [FILE] | test | screenshots | package" >&2
    exit 2
    ;;
esac
