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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
