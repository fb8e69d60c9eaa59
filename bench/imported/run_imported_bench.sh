#!/usr/bin/env bash
# Benchmarks on a database built the way users build theirs: five pocket queries of 20 000 caches each
# (gen_pq.py, seeds 40..44, disjoint codes, up to 2 additional waypoints per cache) imported with
# `GeoImportPQ` by a whole `harlix -d=DIR -s=SCRIPT` run into a new data folder. An imported file's pages do
# not lie together as a generated one's do, so the figures differ from the generated benchmarks'.
#
#   bench/imported/run_imported_bench.sh [-x HARLIX] [-n RUNS] [--rebuild] [--large] [--db FILE] [MEASUREMENT...]
#   e.g. bench/imported/run_imported_bench.sh -x build/app/harlix -n 5 list
#
# The database is built once and kept in $HX_BENCH_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/harlix-bench),
# keyed by the checksums of the generator and the schema code and the generator's arguments; --rebuild builds it again (e.g. after the import
# changed what it stores); --db takes FILE instead (a database another build made, to compare two builds on one
# file); --large builds and uses the database ten times larger (fifty such pocket queries, 1 000 000 caches,
# each imported by a run of its own as a user adds them, its file generated just before and removed after).
# run_tenfold.sh runs the large measurements on both databases and sets each large figure against ten times
# its small one.
# Every measurement runs on a fresh data folder holding a copy of that database.
#
# Measurements (all when none is named): list (the list fill against sqlite3), filter (a whole-database filter
# pass against sqlite3 reading every cache and waypoint), intodb (a new 20 000-cache
# pocket query into the imported database against a new data folder), reimport (a 20 000-cache pocket query
# imported fresh and again against GPSBabel), server (the map server's box answers), startup (start and quit
# with an empty script). A function measure_NAME below each, printing its own lines. To add
# one: write measure_NAME, using run_timed / median / new_data_folder, and add NAME to `all_measurements`.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$root/build/app/harlix
runs=5
rebuild=0
large=0
given_db=
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    -x) exe=$2; shift 2 ;;
    -n) runs=$2; shift 2 ;;
    --rebuild) rebuild=1; shift ;;
    --large) large=1; shift ;;
    --db) given_db=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done
exe=$(realpath "$exe")
all_measurements=(list filter intodb reimport server startup)
[ ${#names[@]} -gt 0 ] || names=("${all_measurements[@]}")

gen=$root/../shared/tools/gen_pq.py
[ -f "$gen" ] || gen=/work/shared/tools/gen_pq.py
seeds=(40 41 42 43 44)
[ $large = 0 ] || mapfile -t seeds < <(seq 40 89)
caches=20000
wpts=2
cache_root=${HX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/harlix-bench}
mkdir -p "$cache_root"
# The schema code is part of the key: a new index or table layout changes how the import lays out the file.
key=$( (md5sum <"$gen"; md5sum <"$root/core/db/geodb.cpp"; md5sum <"$root/core/db/importhash.cpp"
        echo "${seeds[*]} $caches $wpts") | md5sum | cut -c1-12)
cached_db=$cache_root/imported-$key/harlix.db3

work=$(mktemp -d /tmp/hximportedbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
# The program's own settings stay inside the work folder.
mkdir -p "$work/home"
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_STATE_HOME=$work/home/state XDG_CONFIG_HOME=$work/home/config

# script NAME BODY: a start-up script $work/NAME.pas running BODY and returning true.
script() {
  printf "program %s;\nfunction StartupRun: Boolean;\nbegin\n%b  Result := True;\nend;\nbegin\nend.\n" "$1" "$2" \
    >"$work/$1.pas"
}

# harlix DATA SCRIPT: one untimed run; its log goes to $work/harlix.log.
harlix() {
  "$exe" "-d=$1/" "-s=$work/$2.pas" >"$work/harlix.log" 2>&1 || {
    echo "harlix failed:" >&2
    cat "$work/harlix.log" >&2
    exit 1
  }
}

# run_timed OUT CMD...: appends "wall cpu own_MB rss_MB" of one run of CMD to OUT: the peak of the process's
# own memory (anonymous and shared pages, bench/ownmem.py) and, for the record, the peak resident size, which
# also counts the clean pages of the mapped database file that the system reclaims at will.
run_timed() {
  local out=$1; shift
  python3 "$here/../ownmem.py" -o "$work/time.txt" "$@" >"$work/run.log" 2>&1 || {
    echo "failed: $*" >&2
    cat "$work/run.log" >&2
    exit 1
  }
  awk '{ printf "%.2f %.2f %.1f %.1f %.0f\n", $1, $2, $3, $4, $6 }' "$work/time.txt" >>"$out"
}

# disk_reads WITH WITHOUT SQLITE: the megabytes each run of the three read from the disk. Pages of the file that
# the system's cache no longer held; some machines write out file pages left idle for a second or two, and a
# large file then reads part of itself from the disk in every run.
disk_reads() {
  echo "  read from the disk:  with $(column "$work/$1.txt" 5)MB; without $(column "$work/$2.txt" 5)MB; sqlite3 $(column "$work/$3.txt" 5)MB"
}

# median FILE COLUMN
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# column FILE COLUMN: the values in run order, for the record.
column() { cut -d' ' -f"$2" "$1" | tr '\n' ' '; }

build_db() {
  local dir=$work/build
  mkdir -p "$dir/data/pq"
  echo "building the imported database (once; kept in $(dirname "$cached_db"))..." >&2
  script import "  GeoImportPQ;\n"
  local i t0=$SECONDS
  for i in "${!seeds[@]}"; do
    python3 "$gen" --caches "$caches" --wpts "$wpts" --seed "${seeds[$i]}" --first $((i * caches)) \
      --out "$dir/data/pq/pq${seeds[$i]}.gpx"
    # The large database one query per run (the files would fill the disk); the others in one run.
    if [ $large = 1 ]; then
      harlix "$dir/data" import
      find "$dir/data/pq" -name "*.gpx" -delete
      echo "  $((i + 1)) of ${#seeds[@]} imported after $((SECONDS - t0)) s" >&2
    fi
  done
  [ $large = 1 ] || harlix "$dir/data" import
  echo "imported in $((SECONDS - t0)) s" >&2
  mkdir -p "$(dirname "$cached_db")"
  cp "$dir/data/harlix.db3" "$cached_db.tmp"
  mv "$cached_db.tmp" "$cached_db"
  rm -rf "$dir"
}
if [ -n "$given_db" ]; then
  cached_db=$given_db
else
  [ $rebuild = 0 ] && [ -f "$cached_db" ] || build_db
fi
echo "database: $cached_db ($(du -m "$cached_db" | cut -f1) MB, $(sqlite3 "$cached_db" 'SELECT count(*) FROM geocache') caches, $(sqlite3 "$cached_db" 'SELECT count(*) FROM waypoint') waypoints)"

# new_data_folder NAME: a data folder holding a copy of the database and nothing else, as a new user's
# folder after the import (the program adds its settings on the first run).
new_data_folder() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cp "$cached_db" "$work/$1/harlix.db3"
  echo "$work/$1"
}

# "Load by Filter" with the default filter set of a new data folder: whole runs with and without
# `GeoListLoad`, alternated, against the sqlite3 shell reading from the same file what the list reads: the
# caches the default filter set passes (no archived ones, no events) with every column and whether they have a
# listing, in the list's order, and their waypoints.
measure_list() {
  local data
  data=$(new_data_folder list)
  script withload "  GeoListLoad;\n"
  script noload ""
  harlix "$data" noload  # settings made, file in the system's cache
  cat >"$work/read.sql" <<'SQL'
.output /dev/null
SELECT *, EXISTS (SELECT 1 FROM geolist WHERE geolist.id=geocache.id) FROM geocache WHERE cachestatus<>2 AND
  cachetype NOT IN ('Event Cache', 'Mega-Event Cache', 'Giga-Event Cache', 'Cache In Trash Out Event')
  ORDER BY dthidden DESC, key DESC;
SELECT w.* FROM waypoint w JOIN (SELECT id, key, dthidden FROM geocache WHERE cachestatus<>2 AND
  cachetype NOT IN ('Event Cache', 'Mega-Event Cache', 'Giga-Event Cache', 'Cache In Trash Out Event')) g
  ON w.id=g.id ORDER BY g.dthidden DESC, g.key DESC;
SQL
  : >"$work/with.txt"; : >"$work/without.txt"; : >"$work/sqlite.txt"
  local i
  for ((i = 0; i < runs; i++)); do
    run_timed "$work/with.txt" "$exe" "-d=$data/" "-s=$work/withload.pas"
    run_timed "$work/without.txt" "$exe" "-d=$data/" "-s=$work/noload.pas"
    run_timed "$work/sqlite.txt" sqlite3 -readonly "$data/harlix.db3" ".read $work/read.sql"
  done
  local ww wc wm nw nc nm sw sc
  ww=$(median "$work/with.txt" 1); wc=$(median "$work/with.txt" 2); wm=$(median "$work/with.txt" 3)
  nw=$(median "$work/without.txt" 1); nc=$(median "$work/without.txt" 2); nm=$(median "$work/without.txt" 3)
  wr=$(median "$work/with.txt" 4)
  sw=$(median "$work/sqlite.txt" 1); sc=$(median "$work/sqlite.txt" 2)
  echo "list fill, default filter set ($runs runs each, alternated; wall s / CPU s / own memory MB):"
  echo "  with GeoListLoad:    wall $(column "$work/with.txt" 1)-> $ww; CPU $(column "$work/with.txt" 2)-> $wc; own $wm (RSS $wr)"
  echo "  without:             wall $(column "$work/without.txt" 1)-> $nw; CPU $(column "$work/without.txt" 2)-> $nc; own $nm"
  echo "  sqlite3 read:        wall $(column "$work/sqlite.txt" 1)-> $sw; CPU $(column "$work/sqlite.txt" 2)-> $sc"
  disk_reads with without sqlite
  awk -v ww="$ww" -v nw="$nw" -v wc="$wc" -v nc="$nc" -v sw="$sw" -v sc="$sc" -v wm="$wm" -v nm="$nm" 'BEGIN {
    printf "  the fill: wall %.2f s, CPU %.2f s (difference of medians; target under 0.5 s)\n", ww - nw, wc - nc
    printf "  fill / sqlite3: wall %.2f, CPU %.2f (target at most 1.5)\n", (ww - nw) / sw, (wc - nc) / sc
    printf "  own memory at the peak with the filled list %.0f MB, without %.0f MB (target under 100 MB)\n", wm, nm }'
}

# A 20 000-cache pocket query imported into a new data folder (fresh) and then again (unchanged), beside
# GPSBabel's read and write of the same file, alternated: the import's speed against a program that only
# reads and writes the file. Sizes and file as bench/import/run_harlix_bench.sh has them.
# store_sql DB OUT_STORE OUT_READ: sqlite3 scripts that store the rows of DB again, row by row through SQLite's
# own INSERT ... SELECT into a new file with DB's schema (its indexes and triggers) and the import's page
# cache, and that only read those rows. The position trees are left out: another thread builds them during
# an import. Whatever an import does besides, storing its rows through SQLite costs at least the difference.
store_sql() {
  local db=$1 tables
  tables=$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%coord_index%'")
  {
    echo "PRAGMA page_size=4096; PRAGMA cache_size=-16384;"
    sqlite3 "$db" "SELECT sql || ';' FROM sqlite_master WHERE sql NOT NULL AND name NOT LIKE 'sqlite_%' AND tbl_name NOT LIKE '%coord_index%' ORDER BY type='index', rowid"
    echo "ATTACH '$db' AS s; BEGIN;"
    # WHERE 1: a row at a time, as an import stores them, not a copy of whole pages.
    for t in $tables; do echo "INSERT INTO \"$t\" SELECT * FROM s.\"$t\" WHERE 1;"; done
    echo "COMMIT;"
  } >"$2"
  {
    echo "ATTACH '$db' AS s;"
    for t in $tables; do
      echo "SELECT count(*) FROM s.\"$t\" WHERE ($(sqlite3 "$db" "SELECT group_concat('typeof(\"' || name || '\")', '||') FROM pragma_table_info('$t')")) NOT NULL;"
    done
  } >"$3"
}

measure_reimport() {
  local pq=$cache_root/pq20000_s1.gpx
  [ -f "$pq" ] || python3 "$gen" --caches 20000 --seed 1 --out "$pq"
  printf "program importone;\nfunction StartupRun: Boolean;\nbegin\n  ImportFile('%s');\n  Result := True;\nend;\nbegin\nend.\n" \
    "$pq" >"$work/importone.pas"
  : >"$work/fresh.txt"; : >"$work/again.txt"; : >"$work/babel.txt"; : >"$work/store.txt"; : >"$work/read.txt"
  local i data
  for ((i = 0; i < runs; i++)); do
    data=$work/reimport
    rm -rf "$data"; mkdir -p "$data"
    sync
    run_timed "$work/fresh.txt" "$exe" "-d=$data/" "-s=$work/importone.pas"
    sync
    run_timed "$work/again.txt" "$exe" "-d=$data/" "-s=$work/importone.pas"
    run_timed "$work/babel.txt" gpsbabel -i gpx -f "$pq" -o gpx -F /dev/null
    [ -f "$work/store.sql" ] || store_sql "$data/harlix.db3" "$work/store.sql" "$work/read.sql"
    rm -f "$work/store.db3"
    sync
    run_timed "$work/store.txt" sqlite3 "$work/store.db3" ".read $work/store.sql"
    run_timed "$work/read.txt" sqlite3 :memory: ".read $work/read.sql"
  done
  rm -f "$work/store.db3"
  local fw fc aw ac bw bc sw rw
  fw=$(median "$work/fresh.txt" 1); fc=$(median "$work/fresh.txt" 2)
  aw=$(median "$work/again.txt" 1); ac=$(median "$work/again.txt" 2)
  bw=$(median "$work/babel.txt" 1); bc=$(median "$work/babel.txt" 2)
  sw=$(median "$work/store.txt" 1); rw=$(median "$work/read.txt" 1)
  echo "import of a 20 000-cache pocket query ($(du -m "$pq" | cut -f1) MB; $runs runs each, alternated; wall s / CPU s):"
  echo "  fresh:        wall $(column "$work/fresh.txt" 1)-> $fw; CPU $(column "$work/fresh.txt" 2)-> $fc; own memory $(median "$work/fresh.txt" 3) MB (RSS $(median "$work/fresh.txt" 4))"
  echo "  unchanged:    wall $(column "$work/again.txt" 1)-> $aw; CPU $(column "$work/again.txt" 2)-> $ac"
  echo "  GPSBabel r+w: wall $(column "$work/babel.txt" 1)-> $bw; CPU $(column "$work/babel.txt" 2)-> $bc"
  echo "  sqlite3 storing the fresh import's rows again (position trees aside): wall $(column "$work/store.txt" 1)-> $sw; only reading them: $(column "$work/read.txt" 1)-> $rw"
  awk -v fw="$fw" -v fc="$fc" -v aw="$aw" -v ac="$ac" -v bw="$bw" -v bc="$bc" -v sw="$sw" -v rw="$rw" 'BEGIN {
    printf "  GPSBabel / fresh: wall %.2f, CPU %.2f (target at least 4)\n", bw / fw, bc / fc
    printf "  GPSBabel / unchanged: wall %.2f, CPU %.2f (target at least 8)\n", bw / aw, bc / ac
    printf "  GPSBabel / storing alone: wall %.2f (sqlite3 less its reading; no import through SQLite is faster)\n", bw / (sw - rw) }'
}

# A whole-database filter pass: "Load by Filter" with a filter set that every cache passes (the default set
# without its exclusions of archived caches, events and caches without coordinates), whole runs with and
# without it, alternated, against the sqlite3 shell reading every cache (with whether it has a listing) and
# every waypoint in the list's order.
measure_filter() {
  local data
  data=$(new_data_folder filter)
  # The same filter set in both runs; only one of them loads the list.
  local name load
  for name in passall passnone; do
    load=""
    [ $name = passnone ] || load="  GeoListLoad;"
    cat >"$work/$name.pas" <<PAS
program $name;
function StartupRun: Boolean;
var f: TGeoFilter;
begin
  f := TGeoFilter.Create;
  f.LoadDefault;
  f.Archived := 2;
  f.TypeKind := 2;
  f.EmptyCoord := 2;
  f.SaveToGUI;
  f.Free;
$load
  Result := True;
end;
begin
end.
PAS
  done
  harlix "$data" passnone
  cat >"$work/readall.sql" <<'SQL'
.output /dev/null
SELECT *, EXISTS (SELECT 1 FROM geolist WHERE geolist.id=geocache.id) FROM geocache ORDER BY dthidden DESC, key DESC;
SELECT w.* FROM waypoint w JOIN geocache g ON w.id=g.id ORDER BY g.dthidden DESC, g.key DESC;
SQL
  : >"$work/fwith.txt"; : >"$work/fwithout.txt"; : >"$work/fsqlite.txt"
  local i
  for ((i = 0; i < runs; i++)); do
    run_timed "$work/fwith.txt" "$exe" "-d=$data/" "-s=$work/passall.pas"
    run_timed "$work/fwithout.txt" "$exe" "-d=$data/" "-s=$work/passnone.pas"
    run_timed "$work/fsqlite.txt" sqlite3 -readonly "$data/harlix.db3" ".read $work/readall.sql"
  done
  local ww wc nw nc sw sc wm
  ww=$(median "$work/fwith.txt" 1); wc=$(median "$work/fwith.txt" 2); wm=$(median "$work/fwith.txt" 3)
  nw=$(median "$work/fwithout.txt" 1); nc=$(median "$work/fwithout.txt" 2)
  sw=$(median "$work/fsqlite.txt" 1); sc=$(median "$work/fsqlite.txt" 2)
  echo "whole-database filter pass, every cache passing ($runs runs each, alternated; wall s / CPU s / own memory MB):"
  echo "  with GeoListLoad:    wall $(column "$work/fwith.txt" 1)-> $ww; CPU $(column "$work/fwith.txt" 2)-> $wc; own $wm"
  echo "  without:             wall $(column "$work/fwithout.txt" 1)-> $nw; CPU $(column "$work/fwithout.txt" 2)-> $nc"
  echo "  sqlite3 read:        wall $(column "$work/fsqlite.txt" 1)-> $sw; CPU $(column "$work/fsqlite.txt" 2)-> $sc"
  disk_reads fwith fwithout fsqlite
  awk -v ww="$ww" -v nw="$nw" -v wc="$wc" -v nc="$nc" -v sw="$sw" -v sc="$sc" 'BEGIN {
    printf "  the pass: wall %.2f s, CPU %.2f s (difference of medians)\n", ww - nw, wc - nc
    printf "  pass / sqlite3: wall %.2f, CPU %.2f (target at most 1.5)\n", (ww - nw) / sw, (wc - nc) / sc }'
}

# A new pocket query (20 000 caches the database does not hold, with additional waypoints as the database's
# own) imported into the imported database, as a geocacher adds each new query to the database that holds the
# others, against the same file into a new data folder; alternated, each run on a fresh copy. Memory is the
# process's own (anonymous pages), never the database file's pages in the system's cache.
measure_intodb() {
  local pq=$cache_root/pq20000_new_$((${#seeds[@]} * caches)).gpx
  [ -f "$pq" ] || python3 "$gen" --caches 20000 --wpts "$wpts" --seed 45 --first $((${#seeds[@]} * caches)) --out "$pq"
  script importnew "  ImportFile('$pq');\n"
  script noop ""
  : >"$work/empty.txt"; : >"$work/into.txt"
  local i data
  for ((i = 0; i < runs; i++)); do
    data=$work/intoempty
    rm -rf "$data"; mkdir -p "$data"
    sync
    run_timed "$work/empty.txt" "$exe" "-d=$data/" "-s=$work/importnew.pas"
    data=$(new_data_folder intodb)
    harlix "$data" noop  # settings made, as in a folder in use
    sync
    run_timed "$work/into.txt" "$exe" "-d=$data/" "-s=$work/importnew.pas"
  done
  local ew ec em iw ic im
  ew=$(median "$work/empty.txt" 1); ec=$(median "$work/empty.txt" 2); em=$(median "$work/empty.txt" 3)
  iw=$(median "$work/into.txt" 1); ic=$(median "$work/into.txt" 2); im=$(median "$work/into.txt" 3)
  echo "a new 20 000-cache pocket query ($runs runs each, alternated; wall s / CPU s / own memory MB):"
  echo "  into a new data folder:      wall $(column "$work/empty.txt" 1)-> $ew; CPU $(column "$work/empty.txt" 2)-> $ec; own $(column "$work/empty.txt" 3)-> $em (RSS $(median "$work/empty.txt" 4))"
  echo "  into the imported database:  wall $(column "$work/into.txt" 1)-> $iw; CPU $(column "$work/into.txt" 2)-> $ic; own $(column "$work/into.txt" 3)-> $im (RSS $(median "$work/into.txt" 4))"
  awk -v ew="$ew" -v ec="$ec" -v em="$em" -v iw="$iw" -v ic="$ic" -v im="$im" 'BEGIN {
    printf "  imported database / new folder: wall %.2f, CPU %.2f, own memory %.2f (target at most 1.5)\n", iw / ew, ic / ec, im / em }'
}

# The map server's "box" answers on the imported database: the program started on it keeps running, the
# page's key is fetched as the page does, then a box of about 5 000 caches and the whole database are asked
# for $server_requests times each over one kept-alive connection (curl given every address at once).
server_requests=${HX_SERVER_REQUESTS:-40}
measure_server() {
  local data
  data=$(new_data_folder server)
  # It goes on serving past its start: no version check asks the maker's site.
  printf '[harlix]\r\nautoupdate=0\r\n' >"$data/harlix.ini"
  cat >"$work/serve.pas" <<'PAS'
program serve;
function StartupRun: Boolean;
begin
  StringToFile(IntToStr(Harlix_HttpPort), Harlix_DataDir + '/port.txt');
  Result := False;
end;
begin
end.
PAS
  "$exe" "-d=$data/" "-s=$work/serve.pas" >"$work/server.log" 2>&1 &
  local pid=$! port="" i
  for i in $(seq 600); do [ -s "$data/port.txt" ] && break; sleep 0.1; done
  port=$(cat "$data/port.txt" 2>/dev/null || true)
  [ -n "$port" ] || { echo "no port from the program" >&2; cat "$work/server.log" >&2; kill "$pid"; return 1; }
  local base="http://127.0.0.1:$port"
  for i in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done
  local key
  key=$(curl -s -H "Referer: $base/hxmap/hxmap.html" "$base/mapedit/lfmapdef.js" | sed -n "s/^var hxkey = '\([0-9A-F]*\)';.*/\1/p")
  # The program copies a database to its dated backup once a day, 5 s after opening it: a new data folder's
  # first start copies the whole file. The answers are timed after that copy, as on any later start of the day.
  local backup=$data/harlix.$(date +%Y%m%d).db3
  # The copy is paced (64 pages, then 10 ms), and a file over the size limit of the settings (2 048 MB) is not
  # copied at all: waited for only while its work file is there.
  for i in $(seq 100); do [ -f "$data/harlix.bak" ] || [ -f "$backup" ] && break; sleep 0.1; done
  for i in $(seq 9000); do [ -f "$data/harlix.bak" ] || break; sleep 0.1; done
  [ ! -f "$data/harlix.bak" ] || echo "the start-up backup did not finish within 15 min; timing during it" >&2
  [ -f "$backup" ] || echo "no start-up backup (the file is over the backup's size limit)" >&2
  local box="50,15,50.5,16.25" all="40,0,60,30"
  local inbox
  inbox=$(sqlite3 "$data/harlix.db3" "SELECT count(*) FROM coord_index WHERE minX>=50 AND maxX<=50.5 AND minY>=15 AND maxY<=16.25")
  # ask NAME BOX: the requests over one connection; times per request, the answer's size.
  ask() {
    local urls=() n
    for ((n = 0; n < server_requests; n++)); do urls+=(-o /dev/null "$base/ajaxmap/box?$2&nc=$key"); done
    curl -s -w '%{time_total} %{size_download} %{http_code}\n' "${urls[@]}" >"$work/$1.txt"
    grep -qv ' 200$' "$work/$1.txt" && { echo "box $2 failed: $(grep -v ' 200$' "$work/$1.txt" | head -1)" >&2; }
    awk '{ s += $1 } END { printf "%.1f", NR / s }' "$work/$1.txt" >"$work/$1.rate"
  }
  ask warm "$box"
  ask box "$box"
  ask all "$all"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # sqlite3 reading the rows the whole area's heat list reads (its statement, the rows summed instead of
  # printed) from the mapped file, as the server reads it: the time of 1 + N passes less that of one, per pass.
  local south west north east
  IFS=, read -r south west north east <<<"$all"
  passes() {
    local q="SELECT count(*), sum(key), sum(minX), sum(minY) FROM coord_index WHERE minX>=$south AND maxX<=$north AND minY>=$west AND maxY<=$east;"
    local t0 n
    t0=$(date +%s%N)
    { echo "PRAGMA mmap_size=1099511627776;"; for ((n = 0; n < $1; n++)); do echo "$q"; done; } |
      sqlite3 -readonly "$data/harlix.db3" >/dev/null
    echo $(( $(date +%s%N) - t0 ))
  }
  local one many
  one=$(passes 1)
  many=$(passes $((server_requests + 1)))
  echo "map server on the imported database ($server_requests requests each over one connection; per request):"
  echo "  box of $inbox caches: median $(awk '{ print $1 * 1000 }' "$work/box.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms, $(cat "$work/box.rate") requests/s, $(( $(head -1 "$work/box.txt" | cut -d' ' -f2) / 1024 )) kB (target under 30 ms, at least 50 per s)"
  echo "  whole database: median $(awk '{ print $1 * 1000 }' "$work/all.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms, $(cat "$work/all.rate") requests/s, $(( $(head -1 "$work/all.txt" | cut -d' ' -f2) / 1024 )) kB (target under 150 ms)"
  awk -v one="$one" -v many="$many" -v n="$server_requests" 'BEGIN {
    printf "  sqlite3 reading the whole area'"'"'s heat rows: %.3f ms per pass\n", (many - one) / n / 1e6 }'
}

# Start to a usable main window and quit, offscreen, with an empty start-up script, on a new data folder
# without caches and on the imported database.
measure_startup() {
  local data empty=$work/startempty
  data=$(new_data_folder startup)
  rm -rf "$empty"; mkdir -p "$empty"
  script empty ""
  harlix "$empty" empty
  harlix "$data" empty
  : >"$work/start0.txt"; : >"$work/start1.txt"
  local i
  for ((i = 0; i < runs * 2; i++)); do
    run_timed "$work/start0.txt" "$exe" "-d=$empty/" "-s=$work/empty.pas"
    run_timed "$work/start1.txt" "$exe" "-d=$data/" "-s=$work/empty.pas"
  done
  echo "start and quit with an empty start-up script ($((runs * 2)) runs each, alternated; wall s / CPU s / own memory MB):"
  echo "  new data folder:     wall $(column "$work/start0.txt" 1)-> $(median "$work/start0.txt" 1); CPU $(median "$work/start0.txt" 2); own $(median "$work/start0.txt" 3) (target under 0.3 s)"
  echo "  imported database:   wall $(column "$work/start1.txt" 1)-> $(median "$work/start1.txt" 1); CPU $(median "$work/start1.txt" 2); own $(median "$work/start1.txt" 3)"
}

for name in "${names[@]}"; do
  declare -F "measure_$name" >/dev/null || { echo "unknown measurement $name (${all_measurements[*]})" >&2; exit 2; }
  "measure_$name"
done
echo "nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%F)"
