#!/usr/bin/env bash
# Installs the Debian 12 packages Orvantix needs to build and run, and with
# --tests also what the test suite needs. Installs only what is missing, so it
# is cheap to run before every build.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-tools-dev qt6-l10n-tools
  libqt6webenginecore6-bin
  qcoro-qt6-dev libcmark-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng
  libical-dev libsecret-1-dev libsystemd-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-keysyms1-dev libxkbcommon-dev libgl-dev
  libxcb-xkb-dev libxcb-xtest0-dev adwaita-icon-theme
  libgtest-dev libgmock-dev libbenchmark-dev
  libqt6svg6
  qt6-wayland
)
test_packages=(
  xvfb xauth openbox trayer xdotool x11-utils xcompmgr imagemagick
  dbus dbus-x11 gnome-keyring libsecret-tools python3
  todoman khal fonts-dejavu-core fonts-dejavu-extra fonts-liberation python3-tesserocr
  tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa
  libglib2.0-bin xdg-utils
  sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
  grim wtype libwayland-dev libwayland-bin python3-dbus python3-gi xwayland x11-xserver-utils
  openssl
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--tests" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o DPkg::Lock::Timeout=600 -y --no-install-recommends)
for attempt in 1 2 3 4 5; do
  if "${sudo[@]}" apt-get "${apt_opts[@]}" update -q &&
     "${sudo[@]}" apt-get "${apt_opts[@]}" install -q "${missing[@]}"; then
    exit 0
  fi
  echo "apt-get failed (attempt $attempt); retrying in 15 s" >&2
  sleep 15
done
echo "Could not install: ${missing[*]}" >&2
exit 1
