#!/usr/bin/env bash
# The real harlix offscreen with a start-up script that works the main window's list: two pocket queries are
# imported (one cache archived), the list loaded through filter files, list files added and subtracted, the
# list saved, the cancel request set and cleared, a database error caught, and the database switched while a
# query of the old one is still open. The script writes what it saw into a file; sqlite3 reads the databases.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"

data=$tmp/data
mkdir -p "$data/pq" "$HOME"
fixtures=$(dirname "$0")/../../fixtures/gpsbabel
cp "$fixtures/GC7FA4.gpx" "$fixtures/GCGCA8.gpx" "$data/pq/"
cat >"$tmp/list.pas" <<'PAS'
program listwork;
function StartupRun: Boolean;
var f: TGeoFilter; t: TSQLiteTable; out, d: string; stopped, after: Boolean;
begin
  d := Harlix_DataDir + '/';
  GeoImportPQ;
  f := TGeoFilter.create;
  f.LoadDefault;
  f.SaveToFile(d + 'live.hxf');
  f.Archived := 2;
  f.SaveToFile(d + 'all.hxf');
  f.Free;
  GeoFilterLoadFile(d + 'live.hxf');
  GeoListLoad;
  GeoListSave(d + 'live.hxt');
  GeoFilterLoadFile(d + 'all.hxf');
  GeoListLoad;
  GeoListSave(d + 'all.hxt');
  GeoListClear;
  GeoListSave(d + 'cleared.hxt');
  GeoListFileAdd(d + 'all.hxt');
  GeoListFileSub(d + 'live.hxt');
  GeoListSave(d + 'subtracted.hxt');
  GeoFilterLoadFile(d + 'live.hxf');
  GeoListLoadAdd;
  GeoListSave(d + 'loadadd.hxt');
  GeoListLoadSub;
  GeoListSave(d + 'loadsub.hxt');
  GeoStopWork;
  stopped := GeoBusyTest;
  GeoBusyStart;
  after := GeoBusyTest;
  try
    Harlix_DB.ExecSQL('SELECT nothing FROM nowhere');
  except
    on E: ESQLiteException do out := 'caught ';
  end;
  out := out + Harlix_DBName;
  t := Harlix_DB.GetTable('SELECT id FROM geocache ORDER BY id', False);
  GeoDBSelect('second');
  out := out + ' ' + Harlix_DBName + ' ' + IntToStr(Harlix_DB.GetTableValue('SELECT count(*) FROM geocache'));
  try
    t.Next;
  except
    out := out + ' closed';
  end;
  t.Free;
  if stopped then out := out + ' stopped';
  if not after then out := out + ' cleared';
  StringToFile(out, d + 'result.txt');
  Result := True;
end;
begin
end.
PAS
timeout 90 "$exe" "-d=$data/" "-s=$tmp/list.pas" >"$tmp/run.log" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "exit code $rc"; cat "$tmp/run.log"; }
[ "$(cat "$data/result.txt" 2>/dev/null)" = "caught harlix second 0 closed stopped cleared" ] ||
  fail "script saw: $(cat "$data/result.txt" 2>/dev/null)"

# The lists as saved: one code a line, CR LF.
list() { tr -d '\r' <"$data/$1" 2>/dev/null | paste -sd' '; }
[ "$(list live.hxt)" = "GC7FA4" ] || fail "live list: $(list live.hxt)"
[ "$(list all.hxt | tr ' ' '\n' | sort | paste -sd' ')" = "GC7FA4 GCGCA8" ] || fail "all list: $(list all.hxt)"
[ -e "$data/cleared.hxt" ] && [ ! -s "$data/cleared.hxt" ] || fail "cleared list: $(list cleared.hxt)"
[ "$(list subtracted.hxt)" = "GCGCA8" ] || fail "subtracted list: $(list subtracted.hxt)"
[ "$(list loadadd.hxt | tr ' ' '\n' | sort | paste -sd' ')" = "GC7FA4 GCGCA8" ] ||
  fail "list after GeoListLoadAdd: $(list loadadd.hxt)"
[ "$(list loadsub.hxt)" = "GCGCA8" ] || fail "list after GeoListLoadSub: $(list loadsub.hxt)"
grep -q $'\r$' "$data/all.hxt" || fail "list lines do not end in CR LF"

# What the databases hold, read by sqlite3.
if command -v sqlite3 >/dev/null; then
  got=$(sqlite3 "$data/harlix.db3" "SELECT id || ':' || cachestatus FROM geocache ORDER BY id" | paste -sd' ')
  [ "$got" = "GC7FA4:0 GCGCA8:2" ] || fail "imported caches: $got"
  got=$(sqlite3 "$data/second.db3" "SELECT count(*) FROM geocache" 2>&1)
  [ "$got" = "0" ] || fail "second database: $got"
else
  fail "sqlite3 is missing"
fi

[ "$failures" = 0 ] || exit 1
echo "script list routines passed"
