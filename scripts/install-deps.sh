#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need, if any is missing.
set -euo pipefail

# desktop-file-utils and appstream check the desktop entries and metainfo files; dpkg-dev and
# file let CPack build the Debian package and compute its dependencies.
packages=(g++ cmake ninja-build make qt6-base-dev zlib1g-dev libgtest-dev
          xvfb xauth zip unzip python3
          # The relay to a syslog collector: librelp for RELP, and the libraries of the
          # collector that the relay's tests unpack into the build and run privately.
          librelp-dev libestr0 libfastjson4 liblognorm5 libsystemd0 libuuid1 libzstd1
          desktop-file-utils appstream dpkg-dev file
          # The formatting check of CI.
          clang-format)

# The Options dialog lists the system's fonts, and the message pages default to DejaVu Sans Mono.
packages+=(fonts-dejavu-core)
# xdg-open is the default editor of the log files and the opener of folders and the settings
# file (`make run`, `make install`).
packages+=(xdg-utils)
# Qt's Wayland platform, and the compositor the window tests run both programs under.
packages+=(qt6-wayland weston)
# Qt's SVG icon engine draws the programs' icons sharp at any scale; the colour scheme test runs
# a settings portal on a session bus of its own.
packages+=(libqt6svg6 dbus-daemon)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
