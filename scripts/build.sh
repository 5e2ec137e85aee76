#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR and ORX_SANITIZE may override).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DORX_SANITIZE="${ORX_SANITIZE:-}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
