#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR, ORX_SANITIZE and ORX_THREAD_SAFETY may override).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ "${ORX_THREAD_SAFETY:-0}" = 1 ]; then
  # The lock contracts are checked by clang only.
  export CC=clang CXX=clang++
fi
cmake -S . -B "$build_dir" -G Ninja -DORX_SANITIZE="${ORX_SANITIZE:-}" \
  -DORX_THREAD_SAFETY="$([ "${ORX_THREAD_SAFETY:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
