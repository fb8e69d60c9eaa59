#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [main|asan|fuzz] [targets...]
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind=${1:-main}; shift || true
case "$kind" in
  main) dir=build; opts=(-DHX_WERROR=${HX_WERROR:-ON}) ;;
  asan) dir=build-asan; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_SANITIZE=ON -DHX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  fuzz) dir=build-fuzz; opts=(-DHX_GUI=OFF -DHX_BENCH=OFF -DHX_TESTS=OFF -DHX_FUZZ=ON -DHX_PCH=OFF
                              -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  *) echo "unknown build kind $kind" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$root/$dir" -j "$jobs" ${1:+--target "$@"}
