#!/usr/bin/env bash
# The real harlix offscreen with a start-up script that imports two pocket queries and sorts their caches into
# areas with the polygon divider; sqlite3 reads the tags and the divider's cache file.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"

data=$tmp/data
mkdir -p "$data/pq" "$data/polygon/world" "$data/div" "$HOME"
fixtures=$(dirname "$0")/../../fixtures/gpsbabel
cp "$fixtures/GC7FA4.gpx" "$fixtures/GCGCA8.gpx" "$data/pq/"
# GC7FA4 lies at 46.13 -73 (Canada), GCGCA8 at 35.92 -86.86 (United States).
printf '45 -74\n45 -72\n47 -72\n47 -74\n' >"$data/polygon/world/Quebec.txt"
printf '35 -88\n35 -86\n37 -86\n37 -88\n' >"$data/polygon/world/Tennessee.txt"
printf '10 10\n10 11\n11 11\n11 10\n' >"$data/polygon/world/Nowhere.txt"
printf '[PolyDivider]\nPolygons=world\nTag=region\n' >"$data/div/region.ini"
printf '[PolyDivider]\nPolygons=world\nTag=canada\nCountry=Can*\nState=\n' >"$data/div/canada.ini"
cat >"$tmp/poly.pas" <<'PAS'
program polysort;
function StartupRun: Boolean;
var d: TGeoPolyDivider; t: TSQLiteTable; g: TGeo; n: Integer; dd: string;
begin
  dd := Harlix_DataDir + '/';
  GeoImportPQ;
  d := TGeoPolyDivider.create;
  d.Init(dd + 'div/');
  n := 0;
  t := Harlix_DB.GetTable('SELECT id FROM geocache ORDER BY id', False);
  while not t.EOF do
  begin
    g := TGeo.create;
    g.LoadByGC(t.FieldAsString(0));
    if d.SortByPolygon(g) then
      n := n + 1;
    g.Free;
    t.Next;
  end;
  t.Free;
  StringToFile(IntToStr(d.Count) + ' ' + IntToStr(n), dd + 'result.txt');
  d.Free;
  Result := True;
end;
begin
end.
PAS
timeout 90 "$exe" "-d=$data/" "-s=$tmp/poly.pas" >"$tmp/run.log" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "exit code $rc"; cat "$tmp/run.log"; }
[ "$(cat "$data/result.txt" 2>/dev/null)" = "2 2" ] || fail "script saw: $(cat "$data/result.txt" 2>/dev/null)"

tags=$(sqlite3 "$data/harlix.db3" "SELECT t.id || ' ' || c.value || '=' || v.value FROM geotag t
  JOIN geotagcategory c ON c.key=t.ptrkat JOIN geotagvalue v ON v.key=t.ptrvalue
  WHERE c.value IN ('region', 'canada') ORDER BY 1" | paste -sd,)
[ "$tags" = "GC7FA4 canada=Quebec,GC7FA4 region=Quebec,GCGCA8 region=Tennessee" ] || fail "tags: $tags"

cache=$data/polygon.cache
[ "$(sqlite3 "$cache" 'PRAGMA application_id')" = 1845946114 ] || fail "application id"
rows=$(sqlite3 "$cache" "SELECT c.polydir, c.polyfile, c.polysize, i.minX, i.maxX, i.minY, i.maxY FROM polycache c
  JOIN poly_index i ON i.key = c.key ORDER BY c.polyfile" | paste -sd,)
[ "$rows" = "world|Nowhere.txt|24|10.0|11.0|10.0|11.0,world|Quebec.txt|28|45.0|47.0|-74.0|-72.0,world|Tennessee.txt|28|35.0|37.0|-88.0|-86.0" ] ||
  fail "cache rows: $rows"
exit $((failures > 0))
