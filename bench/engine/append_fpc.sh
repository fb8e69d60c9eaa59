#!/usr/bin/env bash
# Growing dynamic arrays one element at a time: programs/append.pas run by the engine's runner and compiled by
# Free Pascal (fpc -O2), the two runs alternated, the median wall and CPU times of each side, the outputs compared.
# Usage: bench/engine/append_fpc.sh [build folder] [runs per side, default 5] [runner to compare, e.g. main's]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runs=${2:-5}
runner="$build/scripting/engine/pascal_run"
[ -x "$runner" ] || { echo "no runner at $runner (build the pascal_run target)" >&2; exit 1; }
command -v fpc >/dev/null || { echo "fpc (package fp-compiler) is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/programs/append.pas" "$work/"
(cd "$work" && fpc -O2 -v0 append.pas >/dev/null)

python3 - "$runner" "$work" "$runs" "${3:-}" <<'PY'
import os, statistics, subprocess, sys, time
runner, work, runs, other = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def run(cmd):
    before = os.times()
    t = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, text=True, check=True)
    wall = (time.perf_counter() - t) * 1000
    after = os.times()
    cpu = (after.children_user - before.children_user + after.children_system - before.children_system) * 1000
    return wall, cpu, p.stdout.strip()

sides = [("engine", [runner, f"{work}/append.pas"]), ("fpc", [f"{work}/append"])]
if other:
    sides.append(("other runner", [other, f"{work}/append.pas"]))
times = {s: ([], []) for s, _ in sides}
outs = {}
for _ in range(runs):
    for s, cmd in sides:
        w, c, o = run(cmd)
        times[s][0].append(w)
        times[s][1].append(c)
        outs[s] = o
for s, _ in sides:
    print(f"{s:<13} wall {statistics.median(times[s][0]):8.0f} ms  cpu {statistics.median(times[s][1]):8.0f} ms  {outs[s]}")
eng, fpc = statistics.median(times['engine'][1]), statistics.median(times['fpc'][1])
print(f"engine / fpc (cpu): {eng / max(fpc, 1):.2f}; outputs {'same' if outs['engine'] == outs['fpc'] else 'DIFFERENT'}")
PY
