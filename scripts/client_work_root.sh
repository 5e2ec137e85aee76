#!/usr/bin/env bash
# Lays out a work root of the client from the build tree (used by scripts/open_client.sh and by
# the client's end-to-end test): bin/ with a copy of PROGRAM and the client's local/ and
# translations/; conf/orx.db from sample/client/conf/orx.sql; lib/plugin/ with the plug-ins the
# node loads; log/. The SDK boots its node in the parent of the program's folder, so the copy in
# bin/ is what runs. ROOT is emptied first.
# Usage: client_work_root.sh ROOT PROGRAM   (BUILD_DIR: the build tree, default build)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ROOT PROGRAM" >&2; exit 2; }
root=$1 program=$2
src=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${BUILD_DIR:-$src/build}" && pwd)

rm -rf "$root"
mkdir -p "$root/bin" "$root/conf" "$root/lib/plugin" "$root/log"
cp "$program" "$root/bin/"
cp -r "$build_dir/bin/local" "$build_dir/bin/translations" "$root/bin/"
sqlite3 "$root/conf/orx.db" < "$src/sample/client/conf/orx.sql"
for plugin in relaygw playchain rtcsvc ffdecd gdipaintd dsplayd; do
  cp "$build_dir/lib/plugin/$plugin.so" "$root/lib/plugin/"
done
