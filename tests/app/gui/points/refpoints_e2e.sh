#!/usr/bin/env bash
# The real harlix offscreen with start-up scripts outside the data folder: the reference-point routines of
# scripts, the files they save, the point start-up makes current, and "Filtered search" around it.
set -u
exe=$1
source "$(dirname "$0")/../../../support/e2e.sh"
run() {
  timeout 90 "$exe" "-d=$data/" "-s=$1" >"$tmp/run.log" 2>&1
  local rc=$?
  [ "$rc" = 0 ] || { fail "exit code $rc for $1"; cat "$tmp/run.log"; }
}

data=$tmp/data
mkdir -p "$data" "$HOME"
printf '50 14 HOME\r\n' >"$data/geohome.ini"

cat >"$tmp/refpoints.pas" <<'PAS'
program refpoints;
var out: string;
procedure add(s: string);
begin
  out := out + s + #10;
end;
function b(v: boolean): string;
begin
  if v then Result := 'T' else Result := 'F';
end;
function StartupRun: Boolean;
var d: string; x, y: extended; l: TStringList; i: integer;
begin
  d := Harlix_DataDir + '/';
  add(Harlix_RefName + ' ' + Harlix_RefX + ' ' + Harlix_RefY);
  DeleteFile(d + 'harlix.ini');
  add(b(RefPointSet('Car Park North', 50.25, -0.125)) + b(FileExists(d + 'harlix.ini')));
  add(b(RefPointSet('home', 1/3, 14)) + b(RefPointSet('home', 49.5, 16)));
  x := 7; y := 8;
  add(b(RefPointGet('Car Park', x, y)) + ' ' + fltostr(x) + ' ' + fltostr(y));
  add(b(RefPointGet('Car Park North', x, y)) + ' ' + fltostr(x) + ' ' + fltostr(y));
  add(b(RefPointGet('Home', x, y)) + b(RefPointGet('HOME', x, y)));
  add(b(RefPointDel('nowhere')) + b(RefPointSelectTemp('Temp', 1, 2)) + b(RefPointSelect('HOME')));
  l := TStringList.Create;
  RefPointNames(l);
  for i := 0 to l.Count - 1 do out := out + l[i] + '|';
  l.Free;
  StringToFile(out, d + 'result.txt');
  Result := True;
end;
begin
end.
PAS
run "$tmp/refpoints.pas"
expected=$'HOME 50 14\nFT\nFT\nF 7 8\nT 50.25 -0.125\nFT\nFFT\nHOME|Car Park North|home|'
[ "$(cat "$data/result.txt" 2>/dev/null)" = "$expected" ] || fail "script saw: $(cat -A "$data/result.txt")"
[ "$(cat "$data/geohome.ini")" = $'50 14 HOME\r\n50.25 -0.125 Car Park North\r\n49.5 16 home\r' ] ||
  fail "geohome.ini: $(cat -A "$data/geohome.ini")"
grep -q "Temp" "$data/geohome.ini" && fail "the temporary point was stored"

# The next start makes the first stored point current.
printf '49.5 16 Work\r\n50 14 HOME\r\n' >"$data/geohome.ini"
cat >"$tmp/second.pas" <<'PAS'
program second;
function StartupRun: Boolean;
begin
  StringToFile(Harlix_RefName + ' ' + Harlix_RefX + ' ' + Harlix_RefY, Harlix_DataDir + '/second.txt');
  Result := True;
end;
begin
end.
PAS
run "$tmp/second.pas"
[ "$(cat "$data/second.txt" 2>/dev/null)" = "Work 49.5 16" ] || fail "second start saw: $(cat "$data/second.txt")"

# "Filtered search": near and far caches around the current point, a waypoint on one of them.
cat >"$tmp/filtered.pas" <<'PAS'
program filtered;
procedure store(id: string; lat, lon: string);
var g: TGeo;
begin
  g := TGeo.Create; g.ID := id; g.SetDefault; g.ID := id; g.Name := id; g.Lat := lat; g.Lon := lon;
  g.Save; g.Free;
end;
function listed(d, name: string): string;
begin
  GeoListSave(d + name);
  Result := Trim(StringReplace(StringReplace(FileToString(d + name), #13, '', [rfReplaceAll]), #10, ' ',
    [rfReplaceAll]));
end;
function StartupRun: Boolean;
var f: TGeoFilter; w: TWpt; d, out: string; l: TStringList;
begin
  d := Harlix_DataDir + '/';
  RefPointSelect('HOME');
  store('GC1NEAR', '50.01', '14.01'); store('GC2NEAR', '50.02', '14.0'); store('GC3FAR', '51', '15');
  w := TWpt.Create; w.ParentID := 'GC2NEAR'; w.SetDefault; w.PrefixID := 'PK'; w.Name := 'P';
  w.Lat := '50.02'; w.Lon := '14.0'; w.Save; w.Free;
  l := TStringList.Create; l.Add('GC1NEAR'); l.Add('GC2NEAR'); l.Add('GC3FAR'); l.SaveToFile(d + 'all.txt'); l.Free;
  f := TGeoFilter.create; f.LoadDefault; f.Distance := 1; f.DistanceValue := 10; f.SaveToFile(d + 'near.hxf');
  f.WaypointHandling := 1; f.SaveToFile(d + 'wpts.hxf'); f.Free;
  GeoFilterLoadFile(d + 'near.hxf');
  GeoSetFilteredSearch(1);
  GeoListClear; GeoListFileAdd(d + 'all.txt'); out := listed(d, 'a.txt');
  RefPointSelectTemp('There', 51, 15);
  GeoListClear; GeoListFileAdd(d + 'all.txt'); out := out + ',' + listed(d, 'b.txt');
  RefPointSelect('HOME');
  GeoFilterLoadFile(d + 'wpts.hxf');
  GeoListClear; GeoListFileAdd(d + 'all.txt'); out := out + ',' + listed(d, 'c.txt');
  GeoSetFilteredSearch(0);
  GeoListClear; GeoListFileAdd(d + 'all.txt'); out := out + ',' + listed(d, 'd.txt');
  StringToFile(out, d + 'filtered.txt');
  Result := True;
end;
begin
end.
PAS
run "$tmp/filtered.pas"
[ "$(cat "$data/filtered.txt" 2>/dev/null)" = "GC1NEAR GC2NEAR,GC3FAR,GC2NEAR,GC1NEAR GC2NEAR GC3FAR" ] ||
  fail "filtered search: $(cat "$data/filtered.txt" 2>/dev/null)"

[ "$failures" = 0 ] || exit 1
echo "reference points and filtered search passed"
