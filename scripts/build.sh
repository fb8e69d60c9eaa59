#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [main|asan|asangui|fuzz|tsan] [targets...]
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind=${1:-main}; shift || true
case "$kind" in
  # Optimised as released, with line tables only: backtraces and sanitizer-free crash reports need no more, and
  # full debug information cost a third more compile time and slower links (HX_DEBUG_INFO=-g for a debugger).
  # The tests' own code at -O0: its optimisation took half of its compile time (one batch of the database tests:
  # 13.4 s of CPU at -O2, 5.9 s at -O0), while the code under test, the libraries, stays -O2 as released.
  main) dir=build; opts=(-DHX_WERROR=${HX_WERROR:-ON} "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 ${HX_DEBUG_INFO:--g1} -DNDEBUG"
                         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 ${HX_DEBUG_INFO:--g1} -DNDEBUG" -DHX_TEST_OPTIONS=-O0) ;;
  # Line tables are all a sanitizer's report needs; full debug information doubles compile and link times.
  asan) dir=build-asan; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_SANITIZE=ON -DHX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
                              "-DCMAKE_C_FLAGS_DEBUG=-g1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1") ;;
  # The whole tree, the GUI and the harlix program included, with GCC under ASan/UBSan: the GUI tests and the
  # end-to-end scripts of the real program run there on request (scripts/test.sh asangui). The libraries at -O1,
  # the sanitizers' advice for a run that stays close to the released program's speed, with assertions on (no
  # NDEBUG); line tables only, as in the asan kind; the tests' own code at -O0 as elsewhere.
  asangui) dir=build-asangui; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=ON -DHX_SANITIZE=ON -DHX_BENCH=OFF -DHX_FUZZ=OFF
                                    -DHX_TESTS=ON -DHX_TEST_OPTIONS=-O0 -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1") ;;
  # The whole non-GUI tree with clang (the check that both compilers take the code), its tests included, all of it
  # under ASan/UBSan: CI's one sanitizer build, which runs the non-GUI tests and links the harnesses. The libraries
  # the harnesses reach carry libFuzzer's instrumentation too (cmake/HarlixHelpers.cmake). Assertions stay on;
  # -O1 as libFuzzer advises, but the tests' own code at -O0: the sanitizers check it as well there, and the code
  # under test keeps -O1. No precompiled header, so that a file that leans on one for an include fails here.
  fuzz) dir=build-fuzz; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_BENCH=OFF -DHX_TESTS=ON -DHX_FUZZ=ON -DHX_PCH=OFF
                              -DHX_TEST_OPTIONS=-O0
                              -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
                              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
                              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only") ;;
  # The non-GUI tree and its tests with clang under ThreadSanitizer, for the programs' own threads (import, list
  # fill, map server, downloads). -O1 and line tables as in the fuzz build; the tests' own code at -O0 too, where
  # their threads meet the code under test.
  tsan) dir=build-tsan; opts=(-DHX_WERROR=${HX_WERROR:-ON} -DHX_GUI=OFF -DHX_BENCH=OFF -DHX_TESTS=ON -DHX_TSAN=ON -DHX_PCH=OFF
                              -DHX_TEST_OPTIONS=-O0
                              -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
                              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
                              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only") ;;
  *) echo "unknown build kind $kind" >&2; exit 2 ;;
esac
# HX_UNITY=ON compiles each target's sources in batches of HX_UNITY_BATCH (CI's builds, from an empty cache);
# without it a build folder keeps what it was configured with, file by file when new: a one-file change then
# rebuilds one file, and the shared ccache serves every worktree (a batch's file names its sources by absolute path).
[ -z "${HX_UNITY:-}" ] || opts+=(-DHX_UNITY=$HX_UNITY)
[ -z "${HX_UNITY_BATCH:-}" ] || opts+=(-DHX_UNITY_BATCH=$HX_UNITY_BATCH)
cmake -S "$root" -B "$root/$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$root/$dir" -j "$jobs" ${1:+--target "$@"}
