#!/usr/bin/env bash
# Installs the Debian packages Tunvira needs to build, run and test; only what is missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

TUNVIRA_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev libqt6svg6
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libmp3lame-dev libtag1-dev libcurl4-openssl-dev portaudio19-dev libasound2-dev libvorbis-dev libogg-dev
  libcdio-dev libcdio-paranoia-dev
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils imagemagick fonts-dejavu-core
  # a real window manager for the tests of the window's place across restarts
  openbox
  # CJK punctuation the program shows (the tray tip's full-width colon)
  fonts-droid-fallback
  # Outside programs the tests drive; under CI a missing one fails its test.
  ffmpeg lame vorbis-tools opus-tools flac icecast2 dbus-daemon cd-paranoia openssl
  # The installed tree's checks, the Debian package (shlibdeps reads the binary with dpkg-dev
  # and file), and the key press and bus query of the installed program's start test.
  desktop-file-utils appstream dpkg-dev file xdotool dbus-bin
  # The accessibility bus and a client that walks the window as a screen reader does.
  at-spi2-core python3-gi gir1.2-atspi-2.0
  clang libclang-rt-14-dev
)

tunvira_install_deps() {
  local missing=()
  for p in "${TUNVIRA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # icecast2 asks for passwords through debconf; noninteractive keeps its defaults.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

tunvira_build() {
  local builddir="$1"; shift
  cmake -S "$TUNVIRA_ROOT" -B "$builddir" -G Ninja "$@" >/dev/null
  cmake --build "$builddir" --parallel "$(nproc)"
}
