#!/usr/bin/env bash
# The tree's two include rules, checked on the sources as they stand:
#  - nothing under src/platform/ includes orx/ or qvf/ (the stand-ins sit below the kernel);
#  - no plug-in folder includes another plug-in's folder (media_source/<name> counts as one
#    plug-in each); what plug-ins share lives outside src/qvf/plugin/.
set -euo pipefail
src=${1:?usage: check_layout.sh <src folder> [platform|plugins]}
what=${2:-all}
fail=0

if [ "$what" != plugins ] && hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](orx|qvf)/' "$src/platform"); then
  echo "src/platform/ includes the kernel or the media floor:"
  echo "$hits"
  fail=1
fi

# The plug-in a path under qvf/plugin/ belongs to.
plugin_of() {
  local rest=${1#*qvf/plugin/}
  local first=${rest%%/*}
  if [ "$first" = media_source ]; then
    rest=${rest#media_source/}
    echo "media_source/${rest%%/*}"
  else
    echo "$first"
  fi
}

[ "$what" = platform ] && exit $fail

while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's#.*[<"](qvf/plugin/[^">]*)[">].*#\1#' <<<"$line")
  own=$(plugin_of "$file")
  other=$(plugin_of "$target")
  if [ "$own" != "$other" ]; then
    echo "plug-in $own includes $target (plug-in $other): $line"
    fail=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]qvf/plugin/' "$src/qvf/plugin" || true)

exit $fail
