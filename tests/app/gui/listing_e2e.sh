#!/usr/bin/env bash
# The real harlix offscreen with two start-up scripts. The first reads a photo, writes a GPS position into
# it, reads it back and removes the Exif block; exiftool checks the files it wrote. The second imports a
# pocket query, writes a cache's listing page to a file and opens the cache's point window, whose offline
# copy of the page must equal what the script wrote, and which lists the point-window plugin in hxc.cache.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
export LC_ALL=C.UTF-8
# The listing view's engine refuses to start as root with its sandbox on.
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
run() {
  timeout 120 "$exe" "-d=$data/" "-s=$1" >"$tmp/run.log" 2>&1
  local rc=$?
  [ "$rc" = 0 ] || { fail "$(basename "$1"): exit code $rc"; cat "$tmp/run.log"; }
}

data=$tmp/data
mkdir -p "$data/pq" "$HOME"

# 1. The photo.
if command -v convert >/dev/null && command -v exiftool >/dev/null; then
  convert -size 64x48 xc:navy -quality 90 "$data/photo.jpg"
  exiftool -q -overwrite_original -Make=Camera -Model=Test "$data/photo.jpg"
  cat >"$tmp/photo.pas" <<'PAS'
program photo;
function StartupRun: Boolean;
var d: string; photo, gps, plain: AnsiString; x, y, x2, y2: Extended;
begin
  d := Harlix_DataDir + '/';
  photo := FileToString(d + 'photo.jpg');
  gps := ImageGPSWrite(photo, -33.5, 151.25);
  StringToFile(gps, d + 'gps.jpg');
  ImageGPSRead(gps, x, y);
  plain := ImageExifRemove(gps);
  StringToFile(plain, d + 'plain.jpg');
  ImageGPSRead(plain, x2, y2);
  StringToFile(FloatToStr(x) + ' ' + FloatToStr(y) + ' ' + FloatToStr(x2) + ' ' + FloatToStr(y2), d + 'gps.txt');
  Result := True;
end;
begin
end.
PAS
  run "$tmp/photo.pas"
  [ "$(cat "$data/gps.txt" 2>/dev/null)" = "-33.5 151.25 0 0" ] || fail "script read: $(cat "$data/gps.txt" 2>/dev/null)"
  pos=$(exiftool -n -s3 -Composite:GPSLatitude -Composite:GPSLongitude "$data/gps.jpg" 2>/dev/null | tr '\n' ' ')
  [ "$pos" = "-33.5 151.25 " ] || fail "exiftool read the written position as: $pos"
  [ "$(exiftool -s3 -EXIF:Make "$data/gps.jpg")" = "Camera" ] || fail "the written photo lost its other tags"
  [ -z "$(exiftool -s3 -EXIF:all "$data/plain.jpg")" ] || fail "Exif left after removal"
  [ "$(exiftool -s3 -ImageWidth -ImageHeight "$data/plain.jpg" | tr '\n' ' ')" = "64 48 " ] ||
    fail "the photo without Exif is no longer the picture"
else
  echo "convert or exiftool missing: the photo run is skipped"
fi

# 2. The listing and the point window, which loads the point-window plugins when it opens.
cp "$(dirname "$0")/../../fixtures/gpsbabel/GC7FA4.gpx" "$data/pq/"
mkdir -p "$data/script/Tools"
cat >"$data/script/Tools/shown.hxc.pas" <<'PAS'
function PluginCaption: string; begin Result := 'Shown'; end;
procedure PluginWork; begin StringToFile(GC.ID, Harlix_DataDir + '/worked.txt'); end;
begin end.
PAS
cat >"$tmp/listing.pas" <<'PAS'
program listing;
function StartupRun: Boolean;
var d: string; g: TGeo; sl: TStringList;
begin
  d := Harlix_DataDir + '/';
  GeoImportPQ;
  g := TGeo.create;
  g.LoadByGC('GC7FA4');
  sl := TStringList.Create;
  g.GetListing(sl, '..\..\');
  sl.SaveToFile(d + 'listing.htm');
  g.ShowListing;
  sl.Free;
  g.Free;
  Result := True;
end;
begin
end.
PAS
run "$tmp/listing.pas"
grep -q "GC7FA4" "$data/listing.htm" 2>/dev/null || fail "the listing file holds no listing"
grep -q "hxfile:///" "$data/listing.htm" && fail "the listing file kept hxfile:/// addresses"
copy=$data/offline/cache/4/GC7FA4.htm
if [ -f "$copy" ]; then
  diff <(tr -d '\r' <"$data/listing.htm") <(tr -d '\r' <"$copy") >/dev/null ||
    fail "the point window's offline copy differs from the script's listing"
else
  fail "ShowListing opened no point window (no offline copy)"
fi

if command -v sqlite3 >/dev/null; then
  label=$(sqlite3 "$data/hxc.cache" "SELECT script || ' ' || label FROM plugcache" 2>&1)
  [ "$label" = "/script/Tools/shown.hxc.pas Shown" ] || fail "the point window's plugins were not loaded: $label"
fi

[ "$failures" = 0 ] || exit 1
echo "listing end to end passed"
