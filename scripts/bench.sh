#!/usr/bin/env bash
# Builds and runs the benchmarks; their output goes to standard output (figures are copied to bench/RESULTS.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/env.sh"
"$here/install-deps.sh"
"$here/build.sh" main
for b in "$root"/build/bench/*/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
# The script engine against Lua 5.4, whole processes.
"$root/bench/engine/compare_process.sh" "$root/build"
