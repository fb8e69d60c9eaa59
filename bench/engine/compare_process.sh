#!/usr/bin/env bash
# Whole-process comparison of the engine's runner with Lua 5.4: each program in programs/ against its twin in
# lua/ (the same work, the same printed result), the two runs alternated, the median wall time of each side;
# then the compile rate of a generated 100 000-line program run by a fresh runner process.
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

python3 - "$here" "$runner" "$runs" "$work/big.pas" <<'PY'
import statistics, subprocess, sys, time
here, runner, runs, big = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def run(cmd):
    t = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    e = time.perf_counter() - t
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({p.returncode}): {p.stderr.strip()}")
    return e * 1000, p.stdout.strip()

names = ["fib", "intloop", "floatloop", "mixedloop", "mathloop", "strings", "sieve"]
print(f"{'benchmark':<10} {'engine ms':>10} {'lua ms':>10} {'lua/engine':>10}  result")
for n in names:
    eng, lua = [], []
    for _ in range(runs):
        t, out_e = run([runner, f"{here}/programs/{n}.pas"])
        eng.append(t)
        t, out_l = run(["lua5.4", f"{here}/lua/{n}.lua"])
        lua.append(t)
    me, ml = statistics.median(eng), statistics.median(lua)
    same = "same" if out_e == out_l else f"DIFFERENT: engine {out_e!r}, lua {out_l!r}"
    print(f"{n:<10} {me:>10.0f} {ml:>10.0f} {ml / me:>10.2f}  {same}")

lines = sum(1 for _ in open(big))
times = [run([runner, big])[0] for _ in range(runs)]
m = statistics.median(times)
print(f"compile and load {lines} lines in a fresh runner: {m:.0f} ms, {lines / m * 1000:,.0f} lines/s")
PY
