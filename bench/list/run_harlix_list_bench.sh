#!/usr/bin/env bash
# "Load by Filter" as a whole `harlix -d=DIR -s=SCRIPT` run: a start-up script that loads the list by a
# filter set and returns true, against the same script without the load. The difference of the medians is
# the load's cost in a fresh process (a cold fill: every line's memory is touched for the first time).
#
#   bench/list/run_harlix_list_bench.sh HARLIX DATABASE [RUNS] [FILTER]
#   e.g. bench/list/run_harlix_list_bench.sh build/app/harlix /tmp/hx_bench_worklist.db3 5 typical
#
# DATABASE is copied into a fresh data folder as its cache database (bench_app_list leaves its generated
# 100 000-cache file in the temporary folder with HX_BENCH_KEEP_DB=1). Runs alternate: load, no load.
# FILTER "typical" (the default) is bench_app_list's typical filter set, written as a filter file that the
# script loads with GeoFilterLoadFile (active caches, no Multi-caches, waypoints: Final Location and Parking
# Area; 66 667 cache lines + 133 334 waypoint lines); "default" is the program's default filter set (every
# cache and waypoint of that database: 300 000 lines). Both scripts choose the same filter set, so the
# difference is the fill alone.
set -eu
exe=$(realpath "$1")
db=$(realpath "$2")
runs=${3:-5}
filter=${4:-typical}
work=$(mktemp -d /tmp/hxlistbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
mkdir -p "$work/home" "$work/data"
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_STATE_HOME=$work/home/state XDG_CONFIG_HOME=$work/home/config
cp "$db" "$work/data/harlix.db3"

script() {  # name body
  printf "program %s;\nfunction StartupRun: Boolean;\nbegin\n%b  Result := True;\nend;\nbegin\nend.\n" "$1" "$2" \
    >"$work/$1.pas"
}
case "$filter" in
  typical)
    cat >"$work/typical.hxf" <<'HXF'
[state]
archived=0
disabled=0
[types]
Multi-cache=0
[attr]
typekind=0
[wptignore]
Question to Answer=0
Reference Point=0
Stages of a Multicache=0
Trailhead=0
HXF
    ;;
  default) ;;
  *) echo "unknown filter $filter (typical or default)" >&2; exit 2 ;;
esac
choose=""
[[ $filter == typical ]] && choose="  GeoFilterLoadFile('$work/typical.hxf');\n"
script withload "$choose  GeoListLoad;\n"
script noload "$choose"

# One run; prints "wall cpu" in seconds.
run() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$exe" "-d=$work/data/" "-s=$work/$1.pas" >"$work/harlix.log" 2>&1 || {
    echo "harlix failed:" >&2
    cat "$work/harlix.log" >&2
    exit 1
  }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/with.txt"
: >"$work/without.txt"
for ((i = 0; i < runs; i++)); do
  run withload >>"$work/with.txt"
  run noload >>"$work/without.txt"
done
ww=$(cut -d' ' -f1 "$work/with.txt" | median)
wc=$(cut -d' ' -f2 "$work/with.txt" | median)
nw=$(cut -d' ' -f1 "$work/without.txt" | median)
nc=$(cut -d' ' -f2 "$work/without.txt" | median)
echo "with the load:    wall $(tr '\n' ' ' <"$work/with.txt" | awk '{ for (i = 1; i <= NF; i += 2) printf "%s ", $i }')-> median $ww s, CPU median $wc s"
echo "without the load: wall $(tr '\n' ' ' <"$work/without.txt" | awk '{ for (i = 1; i <= NF; i += 2) printf "%s ", $i }')-> median $nw s, CPU median $nc s"
awk -v a="$ww" -v b="$nw" -v c="$wc" -v d="$nc" 'BEGIN { printf "the load: wall %.2f s, CPU %.2f s (difference of medians)\n", a - b, c - d }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
