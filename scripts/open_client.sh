#!/usr/bin/env bash
# Opens the client from the build tree against the court stand-in (run by scripts/run.sh after
# the build):
#  - starts the court stand-in (tests/support/court/court.py: gateway, web and integration
#    server, media relay, virtual participants) on 127.0.0.1; its state, clips and log are kept
#    in build/court/ (a second run finds its clips made);
#  - lays out the client's work root build/client (scripts/client_work_root.sh) and makes the
#    court's start page its local start page (the local page frames the court's page);
#  - gives the client the devices this machine lacks (scripts/client_devices.sh): a camera
#    showing the user's name, a microphone playing the user's tone on a private PulseAudio (u1001
#    440 Hz, u1002 330 Hz) whose sink "speaker" takes what the client plays;
#  - runs Jurisline on $DISPLAY until it ends, or, with --xvfb (or without a display), on a
#    private Xvfb; --screenshot FILE saves the screen once the court's login page is shown and
#    then stops. --second opens a second client too, as another seeded user, with a HOME and a
#    work root of its own (build/client2), so two people meet on one desktop.
# Options: --xvfb, --screenshot FILE, --seconds N (the bound of the screenshot wait, default 90),
# --home DIR (HOME of the client, for tests), --second.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)
use_xvfb=0 shot= seconds=90 home= second=0
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) use_xvfb=1 ;;
    --screenshot) shot=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --home) home=$2; shift ;;
    --second) second=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -z "${DISPLAY:-}" ] && use_xvfb=1

tmp=$(mktemp -d "${TMPDIR:-/tmp}/jurisline-open.XXXXXX")
pids=()
cleanup() {
  exec 9>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The court: its first lines name its ports; it runs until its stdin (fd 9 here) closes.
court_dir=$build_dir/court
mkdir -p "$court_dir"
rm -rf "$court_dir/state"
mkfifo "$tmp/court.in"
python3 "$src/tests/support/court/court.py" --state "$court_dir/state" --clips "$court_dir/clips" \
  --relay "$build_dir/bin/court_relay" --log "$court_dir/court.log" \
  < "$tmp/court.in" > "$tmp/court.out" 2>"$tmp/court.err" &
pids+=($!)
exec 9>"$tmp/court.in"
for _ in $(seq 1200); do grep -qx ready "$tmp/court.out" 2>/dev/null && break; kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.1; done
grep -qx ready "$tmp/court.out" || { echo "the court stand-in did not start" >&2; cat "$tmp/court.err" >&2; exit 1; }
http_port=$(sed -n 's/^http //p' "$tmp/court.out")
echo "court stand-in: http://127.0.0.1:$http_port (log: $court_dir/court.log)"

# A client's work root whose start page is the court's.
lay_out() {
  local root=$1 user=$2 name=$3 hz=$4
  BUILD_DIR=$build_dir bash "$src/scripts/client_work_root.sh" "$root" "$build_dir/bin/Jurisline"
  bash "$src/scripts/client_devices.sh" "$root" "$name" "$hz"
  cp "$src/tests/support/court/web/host.html" "$root/bin/local/web/index.html"
  cat > "$root/bin/local/web/defaults.js" <<JS
// Written by scripts/open_client.sh: the court stand-in this client works against.
window.JURISLINE_DEFAULTS = { courtUrl: "http://127.0.0.1:$http_port", courtUser: "$user" };
JS
}
lay_out "$build_dir/client" u1001 "Judge Wang" 440
[ "$second" = 1 ] && lay_out "$build_dir/client2" u1002 "Counsel Li" 330
cat <<TEXT
Log in on the start page as one of the court's users:
  u1001  Judge Wang   (chair of S-1)
  u1002  Counsel Li
  u1003  Clerk Zhao   (manager of S-1, S-2)
  u1004  Judge Chen   (chair of S-2, S-3)
Their passwords are the [passwords] of tests/support/court/court.ini (u1001: wang-1001). Press
Join beside "S-1" in the list to see and hear its virtual participants (Prosecutor, Defendant,
Witness); with --second, log in as u1002 in the second window and join "S-1" there too.
TEXT

if [ "$use_xvfb" = 1 ]; then
  exec 8< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>"$tmp/xvfb.log")
  pids+=($!)
  read -r -t 30 -u 8 display || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$display
  echo "client on a private Xvfb (DISPLAY=$DISPLAY)"
fi
# Chromium's sandbox needs user namespaces that containers and root sessions often lack.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

start_client() {
  local root=$1 client_home=$2
  local env=()
  if [ -f "$root/pulse/client.pa" ]; then
    bash "$src/scripts/client_devices.sh" --pulse "$root" &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$root/pulse/native" ] && break; sleep 0.1; done
    [ -S "$root/pulse/native" ] || { echo "the PulseAudio of $root did not start" >&2; exit 1; }
    env+=(PULSE_SERVER="unix:$root/pulse/native")
  fi
  if [ -n "$client_home" ]; then
    mkdir -p "$client_home" "$client_home/runtime"
    chmod 700 "$client_home/runtime"
    env+=(HOME="$client_home" XDG_RUNTIME_DIR="$client_home/runtime")
  fi
  env "${env[@]}" "$root/bin/Jurisline" "${@:3}" &
  pids+=($!)
}
start_client "$build_dir/client" "$home"
client=${pids[-1]}
if [ "$second" = 1 ]; then
  # Beside the first window rather than on it.
  start_client "$build_dir/client2" "$build_dir/client2-home" -geometry +880+0
fi
if [ -z "$shot" ]; then
  wait "$client"
  exit $?
fi
# The court's page is up once it asked its server for the login it may already have.
for _ in $(seq $((seconds * 5))); do
  if grep -rqs "webview load finished url:file://.*result:1" "$build_dir/client/log" &&
     { [ "$second" = 0 ] || grep -rqs "webview load finished url:file://.*result:1" "$build_dir/client2/log"; } &&
     grep -qs "http GET /web/api/session" "$court_dir/court.log"; then
    sleep 2  # the page's first frames on the screen
    import -window root "$shot"
    echo "court login page shown; screenshot $shot"
    exit 0
  fi
  kill -0 "$client" 2>/dev/null || { echo "the client ended before its page loaded" >&2; exit 1; }
  sleep 0.2
done
echo "the page did not load within $seconds s" >&2
exit 1
