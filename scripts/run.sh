#!/usr/bin/env bash
# Installs what is missing, builds and runs the sample node.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec "${BUILD_DIR:-build}/bin/orx_node" "$@"
