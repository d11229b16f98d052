#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-private-dev fonts-wqy-microhei
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav gstreamer1.0-tools
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick dbus-daemon
  # A sound server of the tests' own, killed and started again under a playing song.
  pulseaudio pulseaudio-utils
  libsecret-1-dev gnome-keyring libsecret-tools dunst
  # The accessibility bus and its registry, on which a test reads the window as a screen
  # reader does.
  at-spi2-core libatspi2.0-dev
  qt6-wayland qt6-translations-l10n
  appstream
  file
  clang-format
  clang libclang-rt-14-dev openssl
  # llvm-symbolizer, without which the sanitizers' reports name no function.
  llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
