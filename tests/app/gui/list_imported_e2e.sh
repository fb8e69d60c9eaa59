#!/usr/bin/env bash
# "Load by Filter" over a database built by an import: 300 generated caches with up to 2 additional waypoints
# each, imported with GeoImportPQ, then the list loaded by the default filter set and saved. The list must hold
# the caches sqlite3 finds, and the imported file no trigger.
# The pocket-query generator is the copy in tests/support (HX_GEN_PQ names another).
set -u
exe=$1
gen=${HX_GEN_PQ:-$(dirname "$0")/../../support/gen_pq.py}
[ -f "$gen" ] || { echo "gen_pq.py not found: skipped"; exit 77; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing"; exit 1; }
source "$(dirname "$0")/../../support/e2e.sh"

data=$tmp/data
mkdir -p "$data/pq" "$HOME"
python3 "$gen" --caches 300 --logs 2 --wpts 2 --seed 45 --out "$data/pq/pq45.gpx"
cat >"$tmp/import.pas" <<'PAS'
program import;
function StartupRun: Boolean;
begin
  GeoImportPQ;
  Result := True;
end;
begin
end.
PAS
cat >"$tmp/load.pas" <<'PAS'
program load;
function StartupRun: Boolean;
begin
  GeoListLoad;
  GeoListSave(Harlix_DataDir + '/list.hxt');
  Result := True;
end;
begin
end.
PAS
run_startup import "$tmp/import.pas" "$tmp/import.log"
db=$data/harlix.db3
[ "$(sqlite3 "$db" "SELECT count(*) FROM geocache")" = 300 ] || fail "imported: $(sqlite3 "$db" "SELECT count(*) FROM geocache")"
[ "$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE type='trigger'")" = 0 ] || fail "the file holds triggers"

run_startup load "$tmp/load.pas" "$tmp/load.log"
tr -d '\r' <"$data/list.hxt" >"$tmp/list.txt"
# The default filter set: every cache but the archived ones and the events.
sqlite3 "$db" "SELECT id FROM geocache NOT INDEXED WHERE cachestatus<>2 AND cachetype NOT IN ('Event Cache',
  'Mega-Event Cache', 'Giga-Event Cache', 'Cache In Trash Out Event') ORDER BY id" >"$tmp/oracle.txt"
[ "$(wc -l <"$tmp/oracle.txt")" -gt 100 ] || fail "too few caches pass: $(wc -l <"$tmp/oracle.txt")"
sort "$tmp/list.txt" | cmp -s - "$tmp/oracle.txt" ||
  fail "the list holds other caches than the database: $(sort "$tmp/list.txt" | diff - "$tmp/oracle.txt" | head -5)"

[ "$failures" = 0 ] || exit 1
echo "list over an imported database passed"
