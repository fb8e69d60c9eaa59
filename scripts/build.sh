#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [main|asan|fuzz] [targets...]
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind=${1:-main}; shift || true
case "$kind" in
  main) dir=build; opts=(-DHX_WERROR=${HX_WERROR:-ON}) ;;
  # Line tables are all a sanitizer's report needs; full debug information doubles compile and link times.
  asan) dir=build-asan; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_SANITIZE=ON -DHX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
                              "-DCMAKE_C_FLAGS_DEBUG=-g1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1") ;;
  # The whole non-GUI tree with clang (the check that both compilers take the code), instrumented for libFuzzer.
  # Assertions stay on; -O1 as libFuzzer advises.
  fuzz) dir=build-fuzz; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_BENCH=OFF -DHX_TESTS=OFF -DHX_FUZZ=ON -DHX_PCH=OFF
                              -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
                              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
                              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only") ;;
  *) echo "unknown build kind $kind" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$root/$dir" -j "$jobs" ${1:+--target "$@"}
