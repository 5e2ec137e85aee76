#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR, ORX_SANITIZE, ORX_THREAD_SAFETY, ORX_DEBUG and
# ORX_BUILD_BENCH may override).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ "${ORX_THREAD_SAFETY:-0}" = 1 ]; then
  # The lock contracts are checked by clang only.
  export CC=clang CXX=clang++
fi
on_off() { [ "${1:-0}" = 1 ] && echo ON || echo OFF; }
# The compiler cache keys on paths relative to the checkout, so another clone of the tree (CI's)
# reuses what this machine compiled before.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S . -B "$build_dir" -G Ninja -DORX_SANITIZE="${ORX_SANITIZE:-}" \
  -DORX_THREAD_SAFETY="$(on_off "${ORX_THREAD_SAFETY:-0}")" \
  -DORX_DEBUG="$(on_off "${ORX_DEBUG:-0}")" \
  -DORX_BUILD_BENCH="$(on_off "${ORX_BUILD_BENCH:-1}")" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
