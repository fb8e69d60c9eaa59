#!/usr/bin/env bash
# Runs the real harlix offscreen with a start-up script: an import (whose post-import plugin works over the
# imported caches), the list filled from a list file, plugins started by full path and by bare file name,
# and an export. Checks the plugin cache, what the plugins wrote and the exported file.
set -u
exe=$1
fixtures=$2
source "$(dirname "$0")/../../support/e2e.sh"
data=$tmp/data
mkdir -p "$HOME" "$data/script/Tools" "$data/script/ImportStatus"

note='procedure Note(f, s: string);
begin
  f := Harlix_DataDir + '"'"'/'"'"' + f;
  if FileExists(f) then StringToFile(FileToString(f) + s + #10, f) else StringToFile(s + #10, f);
end;'

cat >"$data/script/Tools/Mark.hxp.pas" <<PAS
$note
function PluginCaption: string; begin Result := 'Mark'; end;
function PluginFlags: string; begin Result := 'list'; end;
procedure PluginWork; begin Note('mark.txt', GC.ID + ' ' + IntToStr(Harlix_MaxCount)); end;
procedure PluginStop; begin Note('mark.txt', 'stop'); end;
begin end.
PAS
cat >"$data/script/Count.hxp.pas" <<PAS
$note
function PluginCaption: string; begin Result := 'Count'; end;
function PluginFlags: string; begin Result := 'nowork'; end;
procedure PluginStart; begin Note('count.txt', 'start ' + Harlix_ScriptParent); end;
begin end.
PAS
cat >"$data/script/ImportStatus/ImportStatus.hxp.pas" <<PAS
$note
function PluginCaption: string; begin Result := 'After import'; end;
function PluginFlags: string; begin Result := 'list'; end;
procedure PluginWork; begin Note('post.txt', GC.ID); end;
begin end.
PAS
cat >"$data/script/csv.hxe.pas" <<'PAS'
function ExportDescription: string; begin Result := 'CSV'; end;
function ExportPoint: string; begin Result := GC.ID + ';' + GC.Name + #13#10; end;
begin end.
PAS
cat >"$tmp/start.pas" <<'PAS'
function StartupRun: Boolean;
begin
  GeoImportBegin;
  GeoImportFile(Harlix_DataDir + '/in.gpx');
  GeoImportEnd;
  GeoListFileAdd(Harlix_DataDir + '/list.hxt');
  GeoCallHXP(Harlix_ScriptDir + '/Tools/Mark.hxp.pas');
  GeoCallHXP('Count.hxp.pas');
  GeoExport(Harlix_ScriptDir + '/csv.hxe.pas', Harlix_DataDir + '/out.csv');
  Result := True;
end;
begin end.
PAS
cp "$fixtures/geocaching.gpx" "$data/in.gpx"
printf 'GC25A9\r\nGC1A37\r\nGC317D\r\n' >"$data/list.hxt"

timeout 120 "$exe" "-d=$data" "-s=$tmp/start.pas" >"$tmp/run.log" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "exit code $rc"; cat "$tmp/run.log"; }

rows=$(sqlite3 "$data/hxp.cache" "SELECT script || '|' || label || '|' || flags FROM plugcache ORDER BY script" 2>&1)
expected="/script/Count.hxp.pas|Count|nowork
/script/ImportStatus/ImportStatus.hxp.pas|After import|list
/script/Tools/Mark.hxp.pas|Mark|list"
[ "$rows" = "$expected" ] || fail "hxp.cache rows: $rows"

# The post-import plugin: every imported cache once, sorted.
imported=$(sqlite3 "$data/harlix.db3" "SELECT id FROM geocache ORDER BY id" 2>&1)
[ -n "$imported" ] || fail "nothing imported"
[ "$(cat "$data/post.txt" 2>/dev/null)" = "$imported" ] || fail "post.txt: $(cat "$data/post.txt" 2>/dev/null) want $imported"

# The list's caches in list order (the list sorts by its column), each once, then the stop.
lines=$(grep -c ' 3$' "$data/mark.txt" 2>/dev/null)
[ "$lines" = 3 ] || fail "mark.txt: $(cat "$data/mark.txt" 2>/dev/null)"
[ "$(tail -n1 "$data/mark.txt")" = stop ] || fail "mark.txt does not end with stop"
[ "$(cat "$data/count.txt" 2>/dev/null)" = "start $tmp/start.pas" ] || fail "count.txt: $(cat "$data/count.txt" 2>/dev/null)"

# The export: the list's caches with their names from the database, in the plugin's order.
want=$(cut -d' ' -f1 "$data/mark.txt" | grep -v stop | while read -r id; do
  printf '%s;%s\r\n' "$id" "$(sqlite3 "$data/harlix.db3" "SELECT name FROM geocache WHERE id='$id'")"
done)
[ "$(cat "$data/out.csv" 2>/dev/null)" = "$want" ] || fail "out.csv: $(cat -A "$data/out.csv" 2>/dev/null)"
[ ! -e "$data/out.~tmp" ] || fail "the work file is left"

[ "$failures" = 0 ] || exit 1
echo "plugins and exports from a start-up script passed"
