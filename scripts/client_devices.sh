#!/usr/bin/env bash
# Gives a client's work root (laid out by scripts/client_work_root.sh) devices where the machine
# has none, so that the client's capture and join run as with real ones (used by
# scripts/open_client.sh and by the client's end-to-end tests):
#  - no camera (no /dev/video* node): a folder camera in ROOT/camera, made by ffmpeg (colour bars
#    scrolling sideways with NAME written on them and a running frame count; 640x360 YUYV at 15
#    frames a second, two seconds looped), named in the work root's camera settings
#    ROOT/conf/cameras.txt; the camera layer lists it after the machine's cameras, so a camera
#    plugged in later is still chosen first;
#  - no microphone (arecord -l lists no card): ROOT/pulse/client.pa, the start file of a private
#    PulseAudio for this client (--pulse below): a sine source of HZ as its default source
#    (the microphone), a null sink "speaker" as its default sink (what the client plays can be
#    recorded from "speaker.monitor"), its socket ROOT/pulse/native.
# Usage: client_devices.sh ROOT NAME HZ
# Nothing is written for a device the machine has.
#
# client_devices.sh --pulse ROOT runs that PulseAudio in the foreground until it is ended (its
# log in ROOT/pulse/pulse.log); the client finds it through PULSE_SERVER=unix:ROOT/pulse/native.
set -euo pipefail

if [ "${1:-}" = --pulse ] && [ $# -eq 2 ]; then
  root=$(cd "$2" && pwd)
  rm -f "$root/pulse/native"
  export PULSE_RUNTIME_PATH=$root/pulse/run PULSE_STATE_PATH=$root/pulse/run
  exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    --log-target=file:"$root/pulse/pulse.log" --log-level=error -F "$root/pulse/client.pa" </dev/null
fi
[ $# -eq 3 ] || { echo "usage: $0 ROOT NAME HZ" >&2; exit 2; }
root=$(cd "$1" && pwd) name=$2 hz=$3
case $hz in '' | *[!0-9]*) echo "HZ must be a whole number" >&2; exit 2 ;; esac

if ! compgen -G '/dev/video*' >/dev/null; then
  mkdir -p "$root/camera"
  # drawtext reads its text from a file: a name is never parsed as filter syntax.
  printf '%s' "$name" > "$root/camera/name.txt"
  font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "smptebars=size=640x360:rate=15" -frames:v 30 -vf \
    "scroll=horizontal=0.01,drawtext=fontfile=$font:textfile=$root/camera/name.txt:fontsize=44:fontcolor=white:box=1:boxcolor=black@0.7:boxborderw=10:x=(w-text_w)/2:y=h-110,drawtext=fontfile=$font:text=%{n}:fontsize=36:fontcolor=black:box=1:boxcolor=white:boxborderw=6:x=20+mod(n*18\,w-120):y=20" \
    -pix_fmt yuyv422 -f rawvideo "$root/camera/YUYV-640x360"
  printf 'name %s (file camera)\nYUYV 640 360 15\n' "$name" > "$root/camera/caps.txt"
  printf '# Written by scripts/client_devices.sh: this machine has no camera.\ncamera\n' > "$root/conf/cameras.txt"
fi

if ! arecord -l 2>/dev/null | grep -q '^card '; then
  mkdir -p "$root/pulse/run"
  chmod 700 "$root/pulse/run"
  cat > "$root/pulse/client.pa" <<PA
# Written by scripts/client_devices.sh: this machine has no microphone.
load-module module-native-protocol-unix auth-anonymous=1 socket=$root/pulse/native
load-module module-null-sink sink_name=speaker rate=48000 sink_properties=device.description=Speaker
load-module module-sine-source source_name=microphone rate=16000 frequency=$hz
set-default-sink speaker
set-default-source microphone
PA
fi
