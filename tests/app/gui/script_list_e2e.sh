#!/usr/bin/env bash
# The real harlix offscreen with a start-up script that works the main window's list: a pocket query is
# imported, the list loaded through a filter file, list files added and subtracted, the list saved, the
# cancel request set and cleared, and the database switched. The script writes what it saw into a file.
set -u
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state XDG_CONFIG_HOME=$tmp/home/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

data=$tmp/data
mkdir -p "$data/pq" "$HOME"
cp "$(dirname "$0")/../../fixtures/gpsbabel/GC7FA4.gpx" "$data/pq/"
cat >"$tmp/list.pas" <<'PAS'
program listwork;
function StartupRun: Boolean;
var f: TGeoFilter; out, d: string; stopped, after: Boolean;
begin
  d := Harlix_DataDir + '/';
  GeoImportPQ;
  f := TGeoFilter.create;
  f.LoadDefault;
  f.Archived := 2;
  f.SaveToFile(d + 'all.hxf');
  f.Free;
  GeoFilterLoadFile(d + 'all.hxf');
  GeoListLoad;
  GeoListSave(d + 'loaded.txt');
  GeoListClear;
  GeoListSave(d + 'cleared.txt');
  GeoListFileAdd(d + 'loaded.txt');
  GeoListSave(d + 'added.txt');
  GeoListFileSub(d + 'loaded.txt');
  GeoListSave(d + 'subtracted.txt');
  GeoStopWork;
  stopped := GeoBusyTest;
  GeoBusyStart;
  after := GeoBusyTest;
  out := Harlix_DBName;
  GeoDBSelect('second');
  out := out + ' ' + Harlix_DBName;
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
[ "$(cat "$data/result.txt" 2>/dev/null)" = "harlix second stopped cleared" ] ||
  fail "script saw: $(cat "$data/result.txt" 2>/dev/null)"
[ "$(cat "$data/loaded.txt" 2>/dev/null)" = $'GC7FA4\r' ] || fail "loaded list: $(cat -A "$data/loaded.txt")"
[ ! -s "$data/cleared.txt" ] || fail "cleared list: $(cat -A "$data/cleared.txt")"
[ "$(cat "$data/added.txt" 2>/dev/null)" = $'GC7FA4\r' ] || fail "added list: $(cat -A "$data/added.txt")"
[ -e "$data/subtracted.txt" ] && [ ! -s "$data/subtracted.txt" ] ||
  fail "subtracted list: $(cat -A "$data/subtracted.txt")"
[ -e "$data/second.db3" ] || fail "the second database was not created"

[ "$failures" = 0 ] || exit 1
echo "script list routines passed"
