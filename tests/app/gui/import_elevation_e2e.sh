#!/usr/bin/env bash
# The real program imports what a user brings back from the field and from the waymarking site (field notes,
# a saved list page and a saved waymark page, a waymark data set, a GPX with waymarks) through GeoImportFile,
# then asks srtmElevation for heights: from a tile folder, from the default folder, and from a tile that the
# tile server named in harlixboot.ini (a loopback fake) hands over. Tiles and archives are made by Python's own
# writers; sqlite3 checks the rows.
set -u
exe=$1
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing"; exit 1; }
source "$(dirname "$0")/../../support/e2e.sh"

# harlixboot.ini lives beside the program: a private folder holds hard links of it and its libraries.
prog=$tmp/prog
in=$tmp/in
mkdir -p "$prog" "$tmp/data" "$HOME" "$in" "$tmp/www/SRTM3/Africa" "$tmp/tiles" "$HOME/.local/share/Harlix-common/srtm"
ln "$exe" "$prog/harlix" 2>/dev/null || cp "$exe" "$prog/harlix"
for f in "$(dirname "$exe")"/*.so; do ln "$f" "$prog/" 2>/dev/null || cp "$f" "$prog/"; done
exe=$prog/harlix

# Tiles: 1201 x 1201 big-endian 16-bit samples, one height everywhere.
python3 - "$tmp" <<'PY'
import array, sys, zipfile
root = sys.argv[1]
def tile(height):
    a = array.array('h', [height]) * (1201 * 1201)
    if sys.byteorder == 'little':
        a.byteswap()
    return a.tobytes()
open(root + '/tiles/N50E014.hgt', 'wb').write(tile(250))
open(root + '/home/.local/share/Harlix-common/srtm/N49E016.hgt', 'wb').write(tile(410))
with zipfile.ZipFile(root + '/www/SRTM3/Africa/N48E017.hgt.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('N48E017.hgt', tile(1234))
PY
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$tmp/www" >/dev/null 2>"$tmp/server.log" &
pids+=($!)
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.1
done
cat >"$prog/harlixboot.ini" <<INI
[srtm]
Server1Url=http://127.0.0.1:$port/none
Server2Url=http://127.0.0.1:$port
INI

printf 'GC1E2E,2020-05-01T10:20Z,Found it,"From the field, quoted"\r\n' >"$in/geocache_visits.txt"
cat >"$in/list.html" <<'HTML'
<html><script>map.setCenter(new GLatLng(49, 15), 7);
var p = new GLatLng(50.25, 14.75); addMarker(p, 'WM1AB');</script>
<table class='wmd'>
<tr class='wmd_row'><td><input type='checkbox' id='wmchkWM1AB'></td>
<td class='wmd_img'><img src='https://img.example/WM1AB.jpg'></td>
<td><a class='wmd_imglink' href='https://wm.example/WM1AB'>x</a>
<a href='https://wm.example/logs/add.aspx?guid=0a1b2c3d-0000-4000-8000-000000000001&amp;y=1'>log</a></td>
<td class='wmd_namebold'><img title='Towers' width='16' src='t.gif'><a href='/w'>Water Tower</a></td>
<td><div class='wmd_desc'>Tall</div><span class='wmd_submitter'><a href='/users/p.aspx'>Ann</a></span>
<span class='wmd_location'><b>Location:</b>Tyrol, Austria</span>
<span class='wmd_created'><b>Created:</b>2021-03-04</span>
<span class='wmd_lastvisited'><b>Visited:</b>2022-07-08</span></td></tr>
</table></html>
HTML
cat >"$in/one.html" <<'HTML'
<html><div id="waymark_details"><div id="wm_photo"><img src='https://img.example/display/p.jpg'></div>
<a id="wm_gallerylink" href="https://wm.example/gallery">g</a><div id="detailsright">
<div id="wm_name"><h1>Old Mill</h1></div><div id="wm_category"><a href='/c'>Mills</a></div>
<div id="wm_postedby"><img src='u.gif'><a href='/users/p.aspx'>Bob</a></div>
<div id="wm_coordinates"><span>N 49° 30.000 E 016° 30.000</span></div>
<div id="wm_quickdesc"><div>Quick</div></div><div id="wm_location"><span>Moravia, Czech Republic</span></div>
<div id="wm_datelisted"><span>2020-02-03</span></div><div id="wm_code"><span>WM2CD</span></div>
<div id="wm_longdesc"><div>Long</div></div><div id="wm_loginstructions">Photo</div></div>
<div id="dynamiclinks"><a href='/logs/add.aspx?guid=0a1b2c3d-0000-4000-8000-000000000002&amp;z'>l</a></div></div></html>
HTML
cat >"$in/set.xml" <<'XML'
<?xml version="1.0"?><WaymarkDataSet><Waymark><WMCode>WM3EF</WMCode><Name>Statue</Name>
<Latitude>48.5</Latitude><Longitude>17.5</Longitude><CategoryName>Statues</CategoryName>
<DateCreated>2019-01-02T00:00:00</DateCreated></Waymark></WaymarkDataSet>
XML
cat >"$in/wm.gpx" <<'XML'
<?xml version="1.0"?><gpx><wpt lat="50.1" lon="14.1"><name>WM4GH</name><urlname>Bridge</urlname>
<sym>Waymark</sym><type>Waymark|Bridges</type></wpt></gpx>
XML

cat >"$tmp/s.pas" <<PAS
program e2e;
function StartupRun: Boolean;
begin
  GeoImportFile('$in/geocache_visits.txt');
  GeoImportFile('$in/list.html');
  GeoImportFile('$in/one.html');
  GeoImportFile('$in/set.xml');
  GeoImportFile('$in/wm.gpx');
  StringToFile(IntToStr(srtmElevation(50.5, 14.5, '$tmp/tiles/')) + ' ' +
    IntToStr(srtmElevation(49.5, 16.5, '')) + ' ' +
    IntToStr(srtmElevation(48.5, 17.5, '$tmp/tiles/')) + ' ' +
    IntToStr(srtmElevation(63.5, 17.5, '$tmp/tiles/')), Harlix_DataDir + '/heights.txt');
  Result := True;
end;
begin
end.
PAS
run_startup import "$tmp/s.pas" "$tmp/run.log"
db=$tmp/data/harlix.db3
[ "$(cat "$tmp/data/heights.txt" 2>/dev/null)" = "250 410 1234 -32768" ] ||
  fail "heights: $(cat "$tmp/data/heights.txt" 2>/dev/null)"
[ -f "$tmp/tiles/N48E017.hgt" ] || fail "the fetched tile is not in the folder"
[ "$(stat -c %s "$tmp/tiles/N48E017.hgt" 2>/dev/null)" = 2884802 ] || fail "the fetched tile's size"
grep -q "GET /none/SRTM3/Eurasia/N48E017.hgt.zip" "$tmp/server.log" || fail "server 1 was not asked first"
grep -q "GET /SRTM3/Africa/N48E017.hgt.zip" "$tmp/server.log" || fail "server 2's Africa folder was not asked"
ls "$tmp/data/temp" 2>/dev/null | grep -q . && fail "left in temp: $(ls "$tmp/data/temp")"

got=$(sqlite3 "$db" "SELECT id || ':' || name || ':' || cachesize || ':' || cachetype || ':' || dtfound
  FROM geocache ORDER BY id" | paste -sd' ')
want="GC1E2E:Unknown:Micro:Traditional Cache:20200501 WM1AB:Water Tower:Virtual:Towers:0 WM2CD:Old Mill:Virtual:Mills:0"
want="$want WM3EF:Statue:Virtual:Statues:0 WM4GH:Bridge:Virtual:Waymark|Bridges:0"
[ "$got" = "$want" ] || fail "caches: $got"
[ "$(sqlite3 "$db" "SELECT x || ' ' || y || ' ' || country || ' ' || state FROM geocache WHERE id='WM1AB'")" = \
  "50.25 14.75 Austria Tyrol" ] || fail "list row: $(sqlite3 "$db" "SELECT x, y, country, state FROM geocache WHERE id='WM1AB'")"
imports=$(sqlite3 "$db" "SELECT g.id || '=' || v.value FROM geotag g JOIN geotagcategory c ON c.key = g.ptrkat
  JOIN geotagvalue v ON v.key = g.ptrvalue WHERE c.value = 'import' ORDER BY g.id" | paste -sd' ')
[ "$imports" = "WM1AB=list.html WM2CD=one.html WM3EF=set.xml WM4GH=wm.gpx" ] || fail "import tags: $imports"
note=$(sqlite3 "$db" "SELECT v.value FROM geotag g JOIN geotagcategory c ON c.key = g.ptrkat
  JOIN geotagvalue v ON v.key = g.ptrvalue WHERE c.value = 'fieldnote' AND g.id = 'GC1E2E'")
[ "$note" = "From the field, quoted" ] || fail "field note: $note"
[ "$failures" = 0 ] || { cat "$tmp/run.log"; exit 1; }
echo "imports and heights passed"
