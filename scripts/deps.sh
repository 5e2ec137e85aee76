#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only those that are missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  libace-dev libsqlite3-dev sqlite3 libxml2-dev libxml2-utils
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev unicode-data
  python3 coreutils tzdata
  clang libclang-rt-14-dev lld locales
  libssl-dev ffmpeg python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-rtsp-server-1.0
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libavfilter-dev libavdevice-dev libyuv-dev
  libwebrtc-audio-processing-dev espeak-ng libopus-dev libasound2-dev alsa-utils
  curl nginx-light ethtool sox python3-cryptography socat
  xvfb x11-apps x11-utils libx11-dev libxext-dev libxcomposite-dev libxss-dev libgl-dev libegl-dev libgl1-mesa-dri libsdl2-dev
  fonts-dejavu-core
  libzip-dev libfontconfig-dev openbox unzip
  libopencv-dev libopencv-contrib-dev
  gstreamer1.0-libav gstreamer1.0-x
  iproute2 iperf3
  libsystemd-dev
  libiperf-dev
  qtbase5-dev qtbase5-dev-tools qtwebengine5-dev libqt5webchannel5-dev qtmultimedia5-dev
  libqt5multimedia5-plugins libqt5sql5-sqlite qttools5-dev-tools fonts-wqy-microhei imagemagick
  zbar-tools libqrencode-dev
  trayer pulseaudio pulseaudio-utils libnotify-bin
  librsvg2-bin breeze-icon-theme adwaita-icon-theme xdotool sound-theme-freedesktop
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
