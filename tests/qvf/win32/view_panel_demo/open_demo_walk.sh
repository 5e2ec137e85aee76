#!/usr/bin/env bash
# scripts/open_demo.sh as run.sh --demo runs it, on a first start (no settings file yet), on a
# private Xvfb: the demo plays its clip by itself (the screenshot shows the clip's colour bars:
# its yellow covers a share of the screen), its log holds no lost time stamp, and SIGTERM to the
# script ends the demo with it.
# Usage: open_demo_walk.sh OPEN_DEMO_SH SHOT.png   (BUILD_DIR: the build tree)
set -euo pipefail
script=$1 shot=$2
root=$(cd "${BUILD_DIR:-build}" && pwd)/demo
rm -rf "$root/bin/view_panel_demo.ini" "$root/log"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$script" --xvfb > "$out" 2>&1 &
run=$!
played() { grep -rqs "OnVideoFrameSizeChanged WinID\[1\]" "$root/log"; }
for _ in $(seq 450); do
  played && break
  kill -0 "$run" 2>/dev/null || { cat "$out" >&2; echo "open_demo.sh ended before the demo played" >&2; exit 1; }
  sleep 0.2
done
played || { echo "the demo played nothing within 90 s on its first start" >&2; kill "$run"; exit 1; }
sleep 2  # the first frames on the screen
display=$(sed -n 's/.*(DISPLAY=\(:[0-9]*\)).*/\1/p' "$out")
import -display "$display" -window root "$shot"
share=$(convert "$shot" -alpha off -fuzz 10% -fill black +opaque '#ffff00' -fill white -opaque '#ffff00' -format '%[fx:mean]' info:)
echo "yellow $share of the screen"
awk -v s="$share" 'BEGIN { exit !(s >= 0.005) }' || { echo "the screenshot shows no clip" >&2; kill "$run"; exit 1; }
if grep -rqs "can't find timestamp" "$root/log"; then
  echo "the log has lost time stamps: $(grep -rc "can't find timestamp" "$root/log" | tr '\n' ' ')" >&2
  kill "$run"
  exit 1
fi
demo=$(pgrep -P "$run" -x view_panel_demo)
kill -TERM "$run"
for _ in $(seq 200); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
for _ in $(seq 50); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$demo" 2>/dev/null; then
  echo "the demo outlived open_demo.sh" >&2
  kill -KILL "$demo"
  exit 1
fi
echo "the demo played on its first start and ended with the script"
