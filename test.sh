#!/usr/bin/env bash
# Installs what is missing, builds Tunvira and its tests into build/ and runs every test.
set -euo pipefail
TUNVIRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$TUNVIRA_ROOT/scripts/deps.sh"
tunvira_install_deps
tunvira_build "$TUNVIRA_ROOT/build"
cd "$TUNVIRA_ROOT/build"
QT_QPA_PLATFORM=offscreen TUNVIRA_AUDIO_DEVICE=null \
  ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
