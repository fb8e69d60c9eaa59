#!/usr/bin/env bash
# The community package the program ships, with the real harlix offscreen and no network: every script and
# template passes the program's compile test; a start-up script installs the package from its file beside
# the program and imports a generated pocket query of 300 caches; a second one exports all of them in each
# format and imports the GPX into an empty database. sqlite3 compares the caches, waypoints, logs, listings
# and tags of both databases; gpsbabel reads the GPX and the LOC file, xmllint the XML, Python's csv module
# the CSV.
set -u
exe=$1
gen_pq=$2
source "$(dirname "$0")/../../support/e2e.sh"
data=$tmp/data
mkdir -p "$HOME" "$data" "$tmp/compile"
export HARLIX_UNATTENDED_ANSWER=yes
package=$(dirname "$exe")/community.hip
[ -f "$package" ] || { echo "FAIL: no $package"; exit 1; }

# The program's own compile test, file by file (templates under the name the editor gives them).
mkdir -p "$tmp/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$package" "$tmp/unpacked"
for t in "$tmp"/unpacked/Community/Templates/*.tpl; do cp "$t" "${t%.tpl}.pas"; done
checked=0
while IFS= read -r -d '' f; do
  timeout 60 "$exe" "-d=$tmp/compile/" "-c=$f" >"$tmp/compile.log" 2>&1 || {
    fail "$(basename "$f") does not compile"
    cat "$tmp/compile.log"
  }
  checked=$((checked + 1))
done < <(find "$tmp/unpacked" -name '*.pas' -print0)
[ "$checked" = 8 ] || fail "compiled $checked scripts, want 8"

python3 "$gen_pq" --caches 300 --logs 4 --wpts 3 --seed 11 --out "$data/pq.gpx"
# Beside the pocket query's data, what only the user adds: a comment, a find, a tag and a waypoint of his own.
cat >"$tmp/install.pas" <<'PAS'
function StartupRun: Boolean;
var
  g: TGeo;
  w: TWpt;
begin
  StringToFile('[' + GeoInstallScriptFile(Harlix_ProgPath + '/community.hip') + ']', Harlix_DataDir + '/install.log');
  GeoImportBegin;
  GeoImportFile(Harlix_DataDir + '/pq.gpx');
  GeoImportEnd;
  g := TGeo.create;
  g.LoadByGC(Harlix_DB.GetTableString('SELECT id FROM geocache ORDER BY id LIMIT 1'));
  g.UpdateComment('Bring a pen & a <torch>');
  g.UpdateFound(EncodeDate(2025, 5, 6) + EncodeTime(14, 30, 0, 0));
  g.TagAdd('Mine', 'blue "and" green');
  w := TWpt.create;
  w.SetDefault;
  w.ParentID := g.ID;
  w.PrefixID := 'ZZ';
  w.Name := 'My parking';
  w.WptType := wp_parking;
  w.Lat := '50.1';
  w.Lon := '14.2';
  w.Flags := 0;
  w.Save;
  w.UpdateComment('behind the barn');
  w.Free;
  g.Free;
  Result := True;
end;
begin end.
PAS
run_startup "install and import" "$tmp/install.pas" "$tmp/install.run"
[ "$(cat "$data/install.log" 2>/dev/null)" = "[]" ] || fail "install log: $(cat "$data/install.log" 2>/dev/null)"
for t in Plugin.hxp.pas Export.hxe.pas "Form plugin.hxp.pas"; do
  [ -s "$data/script_template/$t" ] || fail "template $t not installed"
done
[ "$(sqlite3 "$data/harlix.db3" 'SELECT count(*) FROM geocache')" = 300 ] || fail "pocket query not imported"
[ "$(sqlite3 "$data/harlix.db3" "SELECT count(*) FROM geocache WHERE dtfound > 0 AND comment <> ''") $(sqlite3 \
  "$data/harlix.db3" "SELECT count(*) FROM waypoint WHERE prefixid = 'ZZ' AND flag = 0")" = "1 1" ] ||
  fail "the user's own data not written"

# Every cache in the list, the archived and disabled ones too.
sqlite3 "$data/harlix.db3" 'SELECT id FROM geocache' >"$data/all.hxt"
cat >"$tmp/export.pas" <<'PAS'
procedure Export(const script, target: string);
begin
  GeoExport(Harlix_ScriptDir + '/Community/Export/' + script, Harlix_DataDir + '/' + target);
end;

function StartupRun: Boolean;
begin
  GeoListFileAdd(Harlix_DataDir + '/all.hxt');
  Export('GPX.hxe.pas', 'out.gpx');
  Export('LOC.hxe.pas', 'out.loc');
  Export('CSV.hxe.pas', 'out.csv');
  Export('List.hxe.pas', 'out.txt');
  GeoDBSelect('back');
  GeoImportBegin;
  GeoImportFile(Harlix_DataDir + '/out.gpx');
  GeoImportEnd;
  Result := True;
end;
begin end.
PAS
run_startup "export and import back" "$tmp/export.pas" "$tmp/export.run"
for f in out.gpx out.loc out.csv out.txt back.db3; do [ -s "$data/$f" ] || fail "$f not written"; done

# The same rows on both sides (keys and update times aside; the import's own tags name the file).
diff=$(cd "$data" && sqlite3 harlix.db3 <<'SQL'
ATTACH 'back.db3' AS b;
CREATE TEMP VIEW ta AS SELECT t.id, c.value, v.value FROM main.geotag t JOIN main.geotagcategory c ON c.key=t.ptrkat
  JOIN main.geotagvalue v ON v.key=t.ptrvalue WHERE c.value NOT IN ('import', 'PocketQuery');
CREATE TEMP VIEW tb AS SELECT t.id, c.value, v.value FROM b.geotag t JOIN b.geotagcategory c ON c.key=t.ptrkat
  JOIN b.geotagvalue v ON v.key=t.ptrvalue WHERE c.value NOT IN ('import', 'PocketQuery');
CREATE TEMP VIEW ca AS SELECT id, guid, x, y, name, author, cachetype, cachesize, difficulty, terrain, inventory,
  cachestatus, userstatus, dthidden, dtlast, comment, dtfoundtime, dtfound, country, state, gs_cacheid, gs_ownerid
  FROM main.geocache;
CREATE TEMP VIEW cb AS SELECT id, guid, x, y, name, author, cachetype, cachesize, difficulty, terrain, inventory,
  cachestatus, userstatus, dthidden, dtlast, comment, dtfoundtime, dtfound, country, state, gs_cacheid, gs_ownerid
  FROM b.geocache;
CREATE TEMP VIEW wa AS SELECT id, guid, x, y, name, prefixid, lookup, wpttype, cmt, comment, flag FROM main.waypoint;
CREATE TEMP VIEW wb AS SELECT id, guid, x, y, name, prefixid, lookup, wpttype, cmt, comment, flag FROM b.waypoint;
CREATE TEMP VIEW la AS SELECT id, dt, type, finder, logtext, gs_logid, gs_finderid, hash FROM main.geolog;
CREATE TEMP VIEW lb AS SELECT id, dt, type, finder, logtext, gs_logid, gs_finderid, hash FROM b.geolog;
CREATE TEMP VIEW da AS SELECT id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash FROM main.geolist;
CREATE TEMP VIEW db AS SELECT id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash FROM b.geolist;
SELECT 'cache only before: ' || id FROM (SELECT * FROM ca EXCEPT SELECT * FROM cb) LIMIT 5;
SELECT 'cache only after: ' || id FROM (SELECT * FROM cb EXCEPT SELECT * FROM ca) LIMIT 5;
SELECT 'waypoint only before: ' || id || ' ' || prefixid FROM (SELECT * FROM wa EXCEPT SELECT * FROM wb) LIMIT 5;
SELECT 'waypoint only after: ' || id || ' ' || prefixid FROM (SELECT * FROM wb EXCEPT SELECT * FROM wa) LIMIT 5;
SELECT 'log only before: ' || gs_logid FROM (SELECT * FROM la EXCEPT SELECT * FROM lb) LIMIT 5;
SELECT 'log only after: ' || gs_logid FROM (SELECT * FROM lb EXCEPT SELECT * FROM la) LIMIT 5;
SELECT 'listing only before: ' || id FROM (SELECT * FROM da EXCEPT SELECT * FROM db) LIMIT 5;
SELECT 'listing only after: ' || id FROM (SELECT * FROM db EXCEPT SELECT * FROM da) LIMIT 5;
SELECT 'tag only before: ' || id FROM (SELECT * FROM ta EXCEPT SELECT * FROM tb) LIMIT 5;
SELECT 'tag only after: ' || id FROM (SELECT * FROM tb EXCEPT SELECT * FROM ta) LIMIT 5;
SQL
)
[ -z "$diff" ] || fail "the databases differ:
$diff"
count() {
  sqlite3 "$1" "SELECT (SELECT count(*) FROM geocache) || ' ' || (SELECT count(*) FROM waypoint) || ' ' || \
    (SELECT count(*) FROM geolog) || ' ' || (SELECT count(*) FROM geolist) || ' ' || (SELECT count(*) FROM geotag \
    WHERE ptrkat IN (SELECT key FROM geotagcategory WHERE value='attribute'))"
}
before=$(count "$data/harlix.db3")
after=$(count "$data/back.db3")
[ "$before" = "$after" ] || fail "caches, waypoints, logs, listings, attributes: $before before, $after after"
read -r c w l d a <<<"$before"
[ "$c" = 300 ] && [ "$w" -gt 0 ] && [ "$l" -gt 0 ] && [ "$d" -gt 0 ] && [ "$a" -gt 0 ] ||
  fail "the pocket query lacks caches, waypoints, logs, listings or attributes: $before"

# Other readers.
xmllint --noout "$data/out.gpx" "$data/out.loc" 2>"$tmp/xmllint.log" || { fail "xmllint"; cat "$tmp/xmllint.log"; }
gpsbabel -i gpx -f "$data/out.gpx" -o unicsv -F "$tmp/gpx.csv" 2>"$tmp/gpsbabel.log" || fail "gpsbabel gpx: $(cat "$tmp/gpsbabel.log")"
gpsbabel -i geo -f "$data/out.loc" -o unicsv -F "$tmp/loc.csv" 2>>"$tmp/gpsbabel.log" || fail "gpsbabel loc: $(cat "$tmp/gpsbabel.log")"
python3 - "$data" "$tmp" <<'PY' || fail "readers"
import csv, sqlite3, sys
data, tmp = sys.argv[1], sys.argv[2]
db = sqlite3.connect(data + '/harlix.db3')
caches = {r[0]: r for r in db.execute(
    'SELECT id, name, x, y, cachetype, cachesize, difficulty, terrain, author, gs_cacheid FROM geocache')}
wpts = {(r[1] + r[0][2:]): r for r in db.execute('SELECT id, prefixid, x, y FROM waypoint')}
bad = []
def same(a, b):
    return abs(float(a) - float(b)) < 1e-6
# gpsbabel's names of the containers where they differ from the site's.
container = {'Not chosen': 'Unknown', 'Other': 'Unknown'}

# gpsbabel's reading of the GPX: every cache with its Groundspeak data, every waypoint at its place.
rows = list(csv.DictReader(open(tmp + '/gpx.csv', encoding='utf-8', newline='')))
if len(rows) != len(caches) + len(wpts):
    bad.append('gpx: %d points for %d caches and %d waypoints' % (len(rows), len(caches), len(wpts)))
for r in rows:
    c = caches.get(r['Name'])
    if c:
        want = (c[1], c[4], container.get(c[5], c[5]), float(c[6]), float(c[7]), c[8], c[9])
        got = (r['Description'], r['Type'], r['Container'], float(r['Difficulty']), float(r['Terrain']),
               r['Placer'], r['GCID'])
        if want != got or not same(r['Latitude'], c[2]) or not same(r['Longitude'], c[3]):
            bad.append('gpx cache %s: %s' % (r['Name'], got))
    elif r['Name'] in wpts:
        w = wpts[r['Name']]
        if not same(r['Latitude'], w[2]) or not same(r['Longitude'], w[3]):
            bad.append('gpx waypoint %s' % r['Name'])
    else:
        bad.append('gpx: unknown point ' + r['Name'])

# gpsbabel's reading of the LOC file.
rows = list(csv.DictReader(open(tmp + '/loc.csv', encoding='utf-8', newline='')))
if sorted(r['Name'] for r in rows) != sorted(caches):
    bad.append('loc: %d points' % len(rows))
for r in rows:
    c = caches.get(r['Name'])
    if c and (r['Description'] != c[1] + ' by ' + c[8] or not same(r['Latitude'], c[2])
              or not same(r['Longitude'], c[3]) or r['Container'] != container.get(c[5], c[5])):
        bad.append('loc %s: %s' % (r['Name'], r))

# The CSV export as Python's csv module reads it.
rows = list(csv.reader(open(data + '/out.csv', encoding='utf-8', newline='')))
if rows[0][:9] != ['Code', 'Name', 'Latitude', 'Longitude', 'Type', 'Size', 'Difficulty', 'Terrain', 'Owner']:
    bad.append('csv header %s' % rows[0])
if sorted(r[0] for r in rows[1:]) != sorted(caches):
    bad.append('csv: %d rows' % (len(rows) - 1))
for r in rows[1:]:
    c = caches.get(r[0])
    if c and tuple(r[1:9]) != (c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]):
        bad.append('csv %s: %s' % (r[0], r))

# The text list: a line per cache, then the count.
lines = open(data + '/out.txt', encoding='utf-8', newline='').read().split('\r\n')
if sorted(l.split('\t')[0] for l in lines[:300]) != sorted(caches) or lines[301] != '300 caches':
    bad.append('text list: %s' % lines[298:])
for b in bad[:10]:
    print(b)
sys.exit(1 if bad else 0)
PY

[ "$failures" = 0 ] || { cat "$tmp/export.run"; exit 1; }
echo "community package end to end: ok"
