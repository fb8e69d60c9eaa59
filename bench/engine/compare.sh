#!/usr/bin/env bash
# Runs the engine's benchmarks and their Lua 5.4 twins; prints the times and the ratio Lua/engine
# (above 1: the engine is faster); both sides are CPU times. Usage: bench/engine/compare.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bin="$build/bench/engine/bench_script_engine"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"
printf "%-12s %10s %10s %8s\n" benchmark engine_ms lua_ms lua/engine
for pair in "Fib27 fib" "IntLoop intloop" "FloatLoop floatloop" "StringBuild strings" "Sieve sieve"; do
  set -- $pair
  ms=$(python3 -c "import json,sys; d=json.load(open('$json')); print([b['cpu_time'] for b in d['benchmarks'] if b['name']=='BM_$1_median'][0])")
  lua=$(lua5.4 "$here/lua/run.lua" "$2" | awk '{print $2}')
  printf "%-12s %10.1f %10.1f %8.2f\n" "$1" "$ms" "$lua" "$(python3 -c "print($lua/$ms)")"
done
python3 -c "import json; d=json.load(open('$json')); b=[b for b in d['benchmarks'] if b['name']=='BM_CompileLines_median'][0]; print('compile: %d lines, %.0f lines/s' % (b['lines'], b['lines_per_second']))"
