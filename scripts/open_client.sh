#!/usr/bin/env bash
# Opens the client from the build tree (run by scripts/run.sh after the build):
#  - lays out its work root build/client (scripts/client_work_root.sh): bin/ with a copy of
#    Jurisline, its local/ and translations/; conf/orx.db from sample/client/conf/orx.sql;
#    lib/plugin/ with the plug-ins the node loads; the SDK boots its node there (the parent of
#    the program's folder);
#  - starts the python3 fake HTTP server of the client tests on 127.0.0.1 and writes its address
#    into the start page's defaults (bin/local/web/defaults.js), so the page's network test has a
#    peer;
#  - runs Jurisline on $DISPLAY until it ends, or, with --xvfb (or without a display), on a
#    private Xvfb; --screenshot FILE saves the screen once the page has loaded (the client's
#    "webview load finished ... result:1" log line) and then stops the client.
# Options: --xvfb, --screenshot FILE, --seconds N (the bound of the screenshot wait, default 90),
# --home DIR (HOME of the client, for tests).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)
use_xvfb=0 shot= seconds=90 home=
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) use_xvfb=1 ;;
    --screenshot) shot=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --home) home=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -z "${DISPLAY:-}" ] && use_xvfb=1

root=$build_dir/client
BUILD_DIR=$build_dir bash "$src/scripts/client_work_root.sh" "$root" "$build_dir/bin/Jurisline"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/jurisline-open.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The fake HTTP server: its port is its first line; it runs until its stdin closes.
echo '{"/ping": {"status": 200, "body": {"ok": true}}}' > "$tmp/table.json"
mkfifo "$tmp/server.in"
python3 "$src/tests/Jurisline/support/jl_fake_server.py" --table "$tmp/table.json" --record "$tmp/requests.jsonl" \
  < "$tmp/server.in" > "$tmp/server.out" 2>"$tmp/server.err" &
pids+=($!)
exec 9>"$tmp/server.in"
for _ in $(seq 100); do [ -s "$tmp/server.out" ] && break; sleep 0.1; done
http_port=$(head -n1 "$tmp/server.out")
[ -n "$http_port" ] || { echo "the fake server did not start" >&2; cat "$tmp/server.err" >&2; exit 1; }
cat > "$root/bin/local/web/defaults.js" <<JS
// Written by scripts/open_client.sh: the peers it started.
window.JURISLINE_DEFAULTS = {
  httpUrl: "http://127.0.0.1:$http_port/ping",
  mediaServer: { ip: "127.0.0.1", port: 9000, domainCode: "court" }
};
JS
echo "fake HTTP server: http://127.0.0.1:$http_port"

if [ "$use_xvfb" = 1 ]; then
  exec 8< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>"$tmp/xvfb.log")
  pids+=($!)
  read -r -t 30 -u 8 display || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$display
  echo "client on a private Xvfb (DISPLAY=$DISPLAY)"
fi
if [ -n "$home" ]; then
  mkdir -p "$home"
  export HOME=$home XDG_RUNTIME_DIR=$tmp/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
# Chromium's sandbox needs user namespaces that containers and root sessions often lack.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$root/bin/Jurisline" &
client=$!
pids+=($client)
if [ -z "$shot" ]; then
  wait "$client"
  exit $?
fi
for _ in $(seq $((seconds * 5))); do
  if grep -rqs "webview load finished url:file://.*result:1" "$root/log"; then
    sleep 1  # one more frame on the screen
    import -window root "$shot"
    echo "page loaded; screenshot $shot"
    exit 0
  fi
  kill -0 "$client" 2>/dev/null || { echo "the client ended before its page loaded" >&2; exit 1; }
  sleep 0.2
done
echo "the page did not load within $seconds s" >&2
exit 1
