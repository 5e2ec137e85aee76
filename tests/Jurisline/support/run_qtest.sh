#!/usr/bin/env bash
# Runs one client test program in a fresh HOME and XDG folders, either offscreen or on an Xvfb
# of its own (found through -displayfd, so parallel tests never race for a display number).
# Usage: run_qtest.sh offscreen|xvfb <seconds> <program> [arguments...]
# JURISLINE_XVFB_SCREENS=N starts N screens of 1920x1080x24 joined with +xinerama.
set -euo pipefail
mode=$1 seconds=$2
shift 2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/jurisline-test.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu LIBGL_ALWAYS_SOFTWARE=1

case $mode in
  offscreen)
    export QT_QPA_PLATFORM=offscreen
    ;;
  xvfb)
    screens=()
    for ((i = 0; i < ${JURISLINE_XVFB_SCREENS:-1}; i++)); do screens+=(-screen "$i" 1920x1080x24); done
    # Without RandR, Qt takes its screens from Xinerama: one QScreen per Xvfb screen.
    [ "${JURISLINE_XVFB_SCREENS:-1}" -gt 1 ] && screens+=(+xinerama -extension RANDR)
    coproc XVFB { exec Xvfb -displayfd 1 "${screens[@]}" -nolisten tcp -noreset 2>"$tmp/xvfb.log"; }
    xvfb_pid=$XVFB_PID
    display=
    if ! read -r -t 30 -u "${XVFB[0]}" display || [ -z "$display" ]; then
      echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1
    fi
    export DISPLAY=:$display QT_QPA_PLATFORM=xcb
    ;;
  *)
    echo "mode must be offscreen or xvfb" >&2; exit 2
    ;;
esac

# In a sanitizer build (CTest sets the options there only) every report of the program and of any
# program it starts, whose output it may keep to itself, goes to a file here: any report fails
# the test, whatever the exit status, and is shown.
reports=
if [ -n "${TSAN_OPTIONS:-}${LSAN_OPTIONS:-}" ]; then
  reports=$tmp/sanitizer
  for v in TSAN_OPTIONS ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    export "$v=${!v:+${!v}:}log_path=$reports"
  done
fi
# Bounded below CTest's own limit, so that this script still stops its Xvfb.
rc=0
timeout --kill-after=5 "$seconds" "$@" || rc=$?
if [ -n "$reports" ] && compgen -G "$reports.*" >/dev/null; then
  cat "$reports".* >&2
  [ $rc -ne 0 ] || rc=1
fi
exit $rc
