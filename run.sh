#!/usr/bin/env bash
# Installs what is missing, builds Tunvira into build/ and starts it.
set -euo pipefail
TUNVIRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$TUNVIRA_ROOT/scripts/deps.sh"
tunvira_install_deps
tunvira_build "$TUNVIRA_ROOT/build" -DTUNVIRA_BENCH=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Tunvira is built (build/tunvira) but there is no display to show its window on." >&2
  echo "Run it from a desktop session, or under a virtual display: xvfb-run -a ./build/tunvira" >&2
  exit 2
fi
exec "$TUNVIRA_ROOT/build/tunvira" "$@"
