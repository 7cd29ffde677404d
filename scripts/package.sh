#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [build folder, default build/]. Prints the
# path of the .deb, which installs with `apt-get install ./tunvira_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/tunvira_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tunvira_*.deb
