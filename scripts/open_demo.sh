#!/usr/bin/env bash
# Opens the panel library's demo program from the build tree (run by scripts/run.sh --demo after
# the build):
#  - lays out its work root build/demo: bin/view_panel_demo, conf/orx.db from
#    sample/demo/conf/orx.sql (node 1831/1 with the play chain, decoder, drawers, LAN and crypto
#    services and the gateway), lib/plugin/, log/;
#  - when bin/view_panel_demo.ini is missing (a first start), makes a 20-second clip with ffmpeg
#    and writes it as the saved URL with "AutoStart", so the demo plays it at once (the demo fills
#    in every other key's default; later starts keep the settings as the demo left them);
#  - runs the demo on $DISPLAY until it ends, or, with --xvfb (or without a display), on a private
#    Xvfb; --screenshot FILE waits for the first window's "OnVideoFrameSizeChanged" log line,
#    saves the screen and stops. Ctrl-C or SIGTERM ends the demo and the Xvfb with the script.
# Options: --xvfb, --screenshot FILE, --seconds N (the bound of the screenshot wait, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)
use_xvfb=0 shot= seconds=60
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) use_xvfb=1 ;;
    --screenshot) shot=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -z "${DISPLAY:-}" ] && use_xvfb=1

root=$build_dir/demo
ini=$root/bin/view_panel_demo.ini
# The settings survive a new lay-out; the rest is laid out afresh.
saved=
[ -f "$ini" ] && saved=$(cat "$ini")
rm -rf "$root/conf" "$root/lib" "$root/log"
mkdir -p "$root/bin" "$root/conf" "$root/lib/plugin" "$root/log"
cp "$build_dir/bin/view_panel_demo" "$root/bin/"
sqlite3 "$root/conf/orx.db" < "$src/sample/demo/conf/orx.sql"
for plugin in relaygw playchain ffdecd gdipaintd dsplayd lancast cryptosvc; do
  cp "$build_dir/lib/plugin/$plugin.so" "$root/lib/plugin/"
done
if [ -n "$saved" ]; then
  printf '%s\n' "$saved" > "$ini"
else
  clip=$root/clip.mp4
  [ -s "$clip" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 \
    -t 20 -c:v libx264 -pix_fmt yuv420p "$clip"
  printf '[Saved Urls]\r\nCount=1\r\nUrl[0]=%s\r\n[Exe]\r\nAutoStart=1\r\n' "$clip" > "$ini"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/view-panel-demo.XXXXXX")
pids=()
# The demo closes its window on SIGTERM; one that has not ended ten seconds later is killed.
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if [ "$use_xvfb" = 1 ]; then
  exec 8< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$tmp/xvfb.log")
  pids+=($!)
  read -r -t 30 -u 8 display || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$display
  echo "demo on a private Xvfb (DISPLAY=$DISPLAY)"
fi
"$root/bin/view_panel_demo" &
pids+=($!)
demo=${pids[-1]}
if [ -z "$shot" ]; then
  wait "$demo"
  exit $?
fi
for _ in $(seq $((seconds * 5))); do
  if grep -rqs "OnVideoFrameSizeChanged WinID\[1\]" "$root/log"; then
    sleep 2  # the first frames on the screen
    import -window root "$shot"
    echo "the clip plays in window 1; screenshot $shot"
    exit 0
  fi
  kill -0 "$demo" 2>/dev/null || { echo "the demo ended before it played" >&2; exit 1; }
  sleep 0.2
done
echo "nothing played within $seconds s" >&2
exit 1
