#!/usr/bin/env bash
# Whole-process comparison of the engine's runner with Lua 5.4: each program in programs/ against its twin in
# lua/ (the same work, the same printed result), the two runs alternated, the median wall time of each side;
# then the compile rate of a generated 100 000-line program run by a fresh runner process.
# Wall and CPU times are both given: the machine may be shared. BASE_RUNNER=path adds an earlier runner's column.
# Usage: bench/engine/compare_process.sh [build folder] [runs per side, default 5]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runs=${2:-5}
runner="$build/scripting/engine/pascal_run"
[ -x "$runner" ] || { echo "no runner at $runner (build the pascal_run target)" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_big.py" 100000 >"$work/big.pas"

python3 - "$here" "$runner" "$runs" "$work/big.pas" "${BASE_RUNNER:-}" <<'PY'
import os, statistics, subprocess, sys, time
here, runner, runs, big, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]

def run(cmd):
    """Wall and CPU (user + system) milliseconds of one whole process, and what it printed."""
    before = os.times()
    t = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = (time.perf_counter() - t) * 1000
    after = os.times()
    cpu = (after.children_user - before.children_user + after.children_system - before.children_system) * 1000
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({p.returncode}): {p.stderr.strip()}")
    return wall, cpu, p.stdout.strip()

# Sides in the order they run, alternated: the runner, Lua 5.4, and (BASE_RUNNER set) an earlier runner.
sides = [("engine", lambda n: [runner, f"{here}/programs/{n}.pas"]), ("lua", lambda n: ["lua5.4", f"{here}/lua/{n}.lua"])]
if base:
    sides.append(("before", lambda n: [base, f"{here}/programs/{n}.pas"]))
names = ["fib", "intloop", "floatloop", "mixedloop", "mathloop", "divloop", "strings", "sieve", "floatmath", "loops"]
head = "".join(f" {s + ' wall':>12} {s + ' cpu':>11}" for s, _ in sides)
print(f"{'benchmark':<10}{head} {'lua/engine':>10}  result (medians of {runs} alternated runs, ms)")
for n in names:
    wall = {s: [] for s, _ in sides}
    cpu = {s: [] for s, _ in sides}
    outs = {}
    for _ in range(runs):
        for s, cmd in sides:
            w, c, o = run(cmd(n))
            wall[s].append(w)
            cpu[s].append(c)
            outs[s] = o
    med = {s: (statistics.median(wall[s]), statistics.median(cpu[s])) for s, _ in sides}
    cols = "".join(f" {med[s][0]:>12.0f} {med[s][1]:>11.0f}" for s, _ in sides)
    same = "same" if outs["engine"] == outs["lua"] else f"DIFFERENT: engine {outs['engine']!r}, lua {outs['lua']!r}"
    if base and outs["before"] != outs["engine"]:
        same += f" (before: {outs['before']!r})"
    print(f"{n:<10}{cols} {med['lua'][0] / med['engine'][0]:>10.2f}  {same}")

lines = sum(1 for _ in open(big))
runners = [(s, cmd("x")[0]) for s, cmd in sides if s != "lua"]
times = {s: [] for s, _ in runners}
for _ in range(runs):  # the runners alternate here too
    for s, exe in runners:
        times[s].append(run([exe, big]))
for s, _ in runners:
    w = statistics.median(x[0] for x in times[s])
    c = statistics.median(x[1] for x in times[s])
    print(f"{s}: compile and load {lines} lines in a fresh runner: {w:.0f} ms wall ({lines / w * 1000:,.0f} lines/s), "
          f"{c:.0f} ms cpu ({lines / c * 1000:,.0f} lines/s)")
print(f"load average {os.getloadavg()[0]:.1f}")
PY
