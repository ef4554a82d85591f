#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the manager.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest
  libcurl4-openssl-dev libcpp-httplib-dev
  # The window-system entry the input tests use, and the X server of the X11 tests.
  qt6-base-private-dev xvfb
  lrzsz socat
  fonts-dejavu-core
  # xdg-open, which opens the export and import error logs.
  xdg-utils
  # Hangul for the About box's OK button.
  fonts-nanum
)
# The screen reader of the screen-reader tests and benchmark, the session
# bus and the accessibility bus it listens on, and dbus-send and
# dbus-monitor. Without what these recommend (a speech synthesiser, a
# braille client): the tests read what Orca says from its log.
bare_packages=(orca at-spi2-core dbus-daemon dbus-session-bus-common dbus-bin)
missing=()
missing_bare=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${bare_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_bare+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_bare[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing: ${missing[*]} ${missing_bare[*]}"
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missing_bare[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
  fi
fi
