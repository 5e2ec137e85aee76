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

[ "$what" = platform ] && exit $fail

# One pass over every include of qvf/plugin/ under src/qvf/plugin/: the plug-in of a path is its
# first folder there, or media_source/<name>.
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]qvf/plugin/' "$src/qvf/plugin" | awk '
  function plugin(path,   rest, parts) {
    rest = substr(path, index(path, "qvf/plugin/") + 11)
    split(rest, parts, "/")
    return parts[1] == "media_source" ? parts[1] "/" parts[2] : parts[1]
  }
  {
    file = substr($0, 1, index($0, ":") - 1)
    line = substr($0, index($0, "include"))
    match(line, /qvf\/plugin\/[^">]*/)
    target = substr(line, RSTART, RLENGTH)
    if (plugin(file) != plugin(target)) print
  }')
if [ -n "$hits" ]; then
  echo "plug-ins that include another plug-in's folder:"
  echo "$hits"
  fail=1
fi

exit $fail
