#!/usr/bin/env bash
# Start-up and shut-down of a whole `harlix -d=DIR -s=SCRIPT` run whose start-up script does nothing but
# return true: what every scripted run (an import, a list load) pays before and after its own work.
# Two programs are run alternately on the same data folder, so a change is judged against the machine's
# load at the same moment; medians of wall time, CPU time (user + system, all threads), the peak of own memory
# (anonymous pages, bench/ownmem.py; the resident size beside it) and minor page faults (on a virtual machine
# each fault costs microseconds of system time: much of a start's CPU).
#
#   bench/startup/run_startup_bench.sh OLD_HARLIX NEW_HARLIX [RUNS]    e.g. /tmp/harlix-old build/app/harlix 9
#   bench/startup/run_startup_bench.sh HARLIX                          one program alone
#
# The data folder is made by one untimed run of each program first (settings, database, the local server's
# certificate), as a user's folder would be.
set -eu
exes=()
for a in "$@"; do
  [ -x "$a" ] || break
  exes+=("$(realpath "$a")")
done
runs=${*:$((${#exes[@]} + 1)):1}
runs=${runs:-9}
[ ${#exes[@]} -ge 1 ] || { echo "usage: $0 HARLIX [HARLIX2] [RUNS]" >&2; exit 2; }
work=$(mktemp -d /tmp/hxstartbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
mkdir -p "$work/home" "$work/data"
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_STATE_HOME=$work/home/state XDG_CONFIG_HOME=$work/home/config
printf "program empty;\nfunction StartupRun: Boolean;\nbegin\n  Result := True;\nend;\nbegin\nend.\n" >"$work/empty.pas"

# One run of program $1; appends "wall cpu own_MB minor_faults rss_MB" to $2.
run() {
  python3 "$(dirname "$0")/../ownmem.py" -o "$work/time.txt" "$1" "-d=$work/data/" "-s=$work/empty.pas" >"$work/harlix.log" 2>&1 || {
    echo "harlix failed ($1):" >&2
    cat "$work/harlix.log" >&2
    exit 1
  }
  awk '{ printf "%.2f %.2f %s %s %s\n", $1, $2, $3, $5, $4 }' "$work/time.txt" >>"$2"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for i in "${!exes[@]}"; do
  run "${exes[$i]}" "$work/warm.txt"
  : >"$work/t$i.txt"
done
load0=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < runs; r++)); do
  for i in "${!exes[@]}"; do
    run "${exes[$i]}" "$work/t$i.txt"
  done
done
for i in "${!exes[@]}"; do
  f=$work/t$i.txt
  echo "${exes[$i]}: wall $(cut -d' ' -f1 "$f" | median) s, CPU $(cut -d' ' -f2 "$f" | median) s," \
    "own memory $(cut -d' ' -f3 "$f" | median) MB (RSS $(cut -d' ' -f5 "$f" | median)), minor faults $(cut -d' ' -f4 "$f" | median)" \
    "(medians of $runs; walls: $(cut -d' ' -f1 "$f" | tr '\n' ' '))"
done
echo "load average before: $load0; after: $(cut -d' ' -f1-3 /proc/loadavg)"
