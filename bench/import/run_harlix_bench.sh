#!/usr/bin/env bash
# Times whole `harlix -d=DIR -s=SCRIPT` runs (start-up, import, shut-down) that import a synthetic pocket query
# through a start-up script, beside GPSBabel's read-and-write of the same file:
#   1. fresh: the seed-1 file into a new data folder (an empty database);
#   2. again: the same file into that database (nothing changed);
#   3. changed: the seed-2 file (the same codes, every text, position, log and attribute different).
# Peak own memory (anonymous pages, bench/ownmem.py) of the fresh runs for two sizes shows whether the import
# streams; the resident size would count the mapped database file's clean pages too.
#
#   bench/import/run_harlix_bench.sh HARLIX [CACHES] [WORKDIR]      e.g. build-x/app/harlix 20000
#   HX_RSS_CACHES=100000 ...   also runs one fresh import of that size for the memory comparison
#
# Files come from shared/tools/gen_pq.py (deterministic by seed) and are kept in WORKDIR for the next run.
set -eu
exe=$(realpath "$1")
caches=${2:-20000}
work=${3:-/tmp/hximport}
root=$(cd "$(dirname "$0")/../.." && pwd)
gen=${HX_GEN_PQ:-$root/../shared/tools/gen_pq.py}
[ -e "$gen" ] || gen=$root/../../shared/tools/gen_pq.py  # from a worktree under wt/
mkdir -p "$work"

gpx() {  # caches seed -> file name
  local f=$work/pq$1_s$2.gpx
  [ -e "$f" ] || python3 "$gen" --caches "$1" --seed "$2" --out "$f" >&2
  echo "$f"
}

export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
run=$work/run
rm -rf "$run"
mkdir -p "$run/home"
export HOME=$run/home XDG_DATA_HOME=$run/home/share XDG_STATE_HOME=$run/home/state XDG_CONFIG_HOME=$run/home/config

# One harlix run importing FILE into data folder DATA; prints "seconds cpu_seconds own_MB".
harlix_import() {
  local file=$1 data=$2 script=$run/import.pas
  mkdir -p "$data"
  printf "program benchimport;\nfunction StartupRun: Boolean;\nbegin\n  ImportFile('%s');\n  Result := True;\nend;\nbegin\nend.\n" \
    "$file" >"$script"
  # What an earlier import wrote is flushed first: its write-back would otherwise fall into this one's time.
  sync
  python3 "$root/bench/ownmem.py" -o "$run/time.txt" "$exe" "-d=$data/" "-s=$script" >"$run/harlix.log" 2>&1 || {
    echo "harlix failed:" >&2
    cat "$run/harlix.log" >&2
    exit 1
  }
  awk '{ printf "%.2f %.2f %s\n", $1, $2, $3 }' "$run/time.txt"
}

count() {
  sqlite3 "$1/harlix.db3" "SELECT count(*) FROM geocache"
}

a=$(gpx "$caches" 1)
b=$(gpx "$caches" 2)
read -r fresh freshCpu freshRss < <(harlix_import "$a" "$run/data")
n=$(count "$run/data")
read -r again againCpu _ < <(harlix_import "$a" "$run/data")
read -r changed changedCpu _ < <(harlix_import "$b" "$run/data")
sync
/usr/bin/time -f '%e %U %S' -o "$run/babel.txt" gpsbabel -i gpx -f "$a" -o gpx -F /dev/null
read -r babel babelCpu < <(awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$run/babel.txt")

rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t }'; }
ratio() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.2f", b / t }'; }
# Wall ratios move with the machine's load; the CPU ratios (user + system, all threads) less so.
echo "caches $n (file $(du -m "$a" | cut -f1) MB); GPSBabel read+write $babel s (CPU $babelCpu s); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fresh    $fresh s  $(rate "$n" "$fresh") caches/s  ratio GPSBabel/harlix $(ratio "$babel" "$fresh")  CPU $freshCpu s ratio $(ratio "$babelCpu" "$freshCpu")  own memory $freshRss MB"
echo "again    $again s  $(rate "$n" "$again") caches/s  ratio $(ratio "$babel" "$again")  CPU $againCpu s ratio $(ratio "$babelCpu" "$againCpu")"
echo "changed  $changed s  $(rate "$n" "$changed") caches/s  ratio $(ratio "$babel" "$changed")  CPU $changedCpu s ratio $(ratio "$babelCpu" "$changedCpu")"

if [ -n "${HX_RSS_CACHES:-}" ]; then
  big=$(gpx "$HX_RSS_CACHES" 1)
  read -r bigTime _ bigRss < <(harlix_import "$big" "$run/big")
  echo "fresh $HX_RSS_CACHES caches: $bigTime s, own memory $bigRss MB" \
    "($(awk -v a="$freshRss" -v b="$bigRss" 'BEGIN { printf "%+.1f", (b - a) * 100 / a }') % against $caches)"
fi
rm -rf "$run"
