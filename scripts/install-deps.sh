#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Ostrel need.
# Idempotent: asks dpkg first and touches apt only when something is missing.
set -euo pipefail

# The one list. Keep it sorted by purpose; later areas add their packages here.
PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache python3
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  qt6-connectivity-dev qt6-charts-dev qt6-multimedia-dev qt6-positioning-dev
  libqt6positioning6-plugins qt6-svg-dev qt6-image-formats-plugins
  qtkeychain-qt6-dev libsecret-1-0  # QtKeychain opens libsecret at run time to reach the Secret Service
  # libraries
  libzip-dev nlohmann-json3-dev libsimdjson-dev rapidjson-dev
  libboost1.81-dev  # header-only: Boost.PFR walks the members of the picture cache's look keys
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libx264-dev ffmpeg
  # movie playback: Qt Multimedia plays through GStreamer (MP4/QuickTime demuxer, H.264 decoder)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon dbus-bin gnome-keyring python3-dbusmock xvfb xauth
  # the shipped application's end-to-end test: the accessibility bus and its client library, and
  # pointer input from outside
  at-spi2-core gir1.2-atspi-2.0 python3-gi python3-dbus xdotool
  locales  # locale sources: tests compile a decimal-comma locale to check locale independence
  # the desktop's side: the icon's PNG sizes drawn at build time; the install check's MIME
  # database, AppStream and desktop-entry validators; a window manager for the window's placement
  librsvg2-bin shared-mime-info desktop-file-utils appstream openbox
  x11-utils  # xprop: what the window manager says of the screen and the window
  # fonts the UI falls back to
  fonts-inter fonts-dejavu-core
)

# Only for `make fuzz` (OSTREL_FUZZING=1): clang with its sanitizer runtimes and libFuzzer.
if [ "${OSTREL_FUZZING:-0}" = 1 ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

# Only for `make sanitize` (OSTREL_SANITIZING=1): clang 16 for ThreadSanitizer. GCC 12's runtime,
# once it has handed its thread slots round, reports accesses under one lock as races; clang 16's
# runtime checks such a race again before it reports it.
if [ "${OSTREL_SANITIZING:-0}" = 1 ]; then
  PACKAGES+=(clang-16 libclang-rt-16-dev)
fi

# Only for walking the running app by hand under Xvfb (OSTREL_WALKING=1): screenshots of the whole
# screen (the end-to-end test also keeps one of a failed case when imagemagick is there).
if [ "${OSTREL_WALKING:-0}" = 1 ]; then
  PACKAGES+=(imagemagick)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
