#!/usr/bin/env bash
# Installs what is missing, builds and opens the client against the court stand-in
# (scripts/open_client.sh: the court's servers on 127.0.0.1, the client's work root in
# build/client, the court's start page on this display or on a private Xvfb; its options pass
# through: --xvfb, --screenshot shot.png, --second for a second client as another user).
# --node boots the sample node 1831-1 instead, from a copy of sample/workroot in the build tree
# (its conf/orx.db is made from conf/orx.sql; the node keeps its watch-dog file in bin/WatchDog);
# Ctrl-C stops it. --demo opens the panel library's demo program instead (scripts/open_demo.sh,
# its work root in build/demo; --xvfb and --screenshot shot.png pass through).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
if [ "${1:-}" = --demo ]; then
  shift
  exec bash scripts/open_demo.sh "$@"
fi
if [ "${1:-}" != --node ]; then
  exec bash scripts/open_client.sh "$@"
fi
shift
work_root="$build_dir/sample/workroot"
rm -rf "$work_root"
mkdir -p "$work_root/conf" "$work_root/lib" "$build_dir/bin/WatchDog"
sqlite3 "$work_root/conf/orx.db" < sample/workroot/conf/orx.sql
cp -r "$build_dir/lib/plugin" "$work_root/lib/plugin"
exec "$build_dir/bin/orx_node" -t 1831 -n 1 -h "$(cd "$work_root" && pwd)" "$@"
