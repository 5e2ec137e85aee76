#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest. The benchmarks are left
# out of this build (scripts/build.sh builds them). At the end it prints how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
phases=()
# The failing checks of each failed test again, at the end, where a log's tail shows them: a
# sanitizer report by its summary line; the sound and X libraries' own complaints left out.
failures() {
  local dir=${BUILD_DIR:-build}/Testing/Temporary
  [ -s "$dir/LastTestsFailed.log" ] || return 0
  echo "Failed checks:"
  awk -F: '{print $2}' "$dir/LastTestsFailed.log" | while read -r name; do
    awk -v t="$name" '
      /^[0-9]+\/[0-9]+ Testing: / { on = ($3 == t) }
      on && /ALSA lib|[Xx][Cc][Bb]/ { next }
      on && /SUMMARY: [A-Za-z]+Sanitizer|runtime error: |FAIL!|Loc: |Failure|[Ee]rror:|Timeout|Segmentation|Abort/ {
        print "  " t ": " $0; if (++n >= 12) exit
      }
    ' "$dir/LastTest.log"
  done
}
report() {
  local rc=$?
  cd "$root"
  [ $rc -eq 0 ] || failures || true
  if [ ${#phases[@]} -gt 0 ]; then
    echo "Phase times:"
    printf '  %s\n' "${phases[@]}"
  fi
  exit $rc
}
trap report EXIT
phase() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  phases+=("$(printf '%-8s %5d s' "$name" $((SECONDS - start)))")
  return $rc
}
phase install bash scripts/deps.sh
export ORX_BUILD_BENCH=0
phase build bash scripts/build.sh
cd "${BUILD_DIR:-build}"
phase tests ctest --output-on-failure -j "$(nproc)" --timeout 300
