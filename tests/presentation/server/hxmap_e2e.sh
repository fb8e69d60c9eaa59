#!/usr/bin/env bash
# The real harlix offscreen on a data folder with an imported pocket query: the map page and its scripts
# come from the local server, and the area answer of a real area matches what sqlite3 finds in the database.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"

data=$tmp/data
mkdir -p "$data/pq" "$HOME"
no_version_check "$data"  # the program goes on serving past its start
cp "$(dirname "$0")/../../fixtures/gpsbabel/geocaching.gpx" "$data/pq/"
cat >"$tmp/start.pas" <<'PAS'
program mapstart;
function StartupRun: Boolean;
begin
  GeoImportPQ;
  StringToFile(IntToStr(Harlix_HttpPort), Harlix_DataDir + '/port.txt');
  Result := False;
end;
begin
end.
PAS
"$exe" "-d=$data/" "-s=$tmp/start.pas" >"$tmp/run.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 300); do [ -s "$data/port.txt" ] && break; sleep 0.1; done
port=$(cat "$data/port.txt" 2>/dev/null)
[ -n "$port" ] || { fail "no port from the start-up script"; cat "$tmp/run.log"; exit 1; }
base="http://127.0.0.1:$port"
# The listeners answer once the start is over.
for _ in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done

get() { curl -s -o "$tmp/body" -w '%{http_code} %{content_type}' "$base$1"; }
[ "$(get /)" = "200 Text/Plain; charset=utf-8" ] || fail "root: $(get /)"
grep -q '^Harlix ' "$tmp/body" || fail "root body: $(cat "$tmp/body")"
[ "$(get /hxmap/hxmap.html)" = "200 text/html; charset=utf-8" ] || fail "page: $(get /hxmap/hxmap.html)"
grep -q 'hxmap.js' "$tmp/body" || fail "page body"
[ "$(get /hxmap/hxmap.js)" = "200 text/javascript" ] || fail "script: $(get /hxmap/hxmap.js)"
if [ -e /usr/share/javascript/leaflet/leaflet.js ]; then
  [ "$(get /hxmap/leaflet/leaflet.js)" = "200 text/javascript" ] || fail "leaflet: $(get /hxmap/leaflet/leaflet.js)"
  cmp -s "$tmp/body" /usr/share/javascript/leaflet/leaflet.js || fail "leaflet differs"
fi
[ "$(get /ico/F)" = "200 image/png" ] || fail "icon"
# The page's layer script carries the run key: only the program's own pages get it.
[ "$(get /mapedit/lfmapdef.js)" = "403 " ] || fail "layer script to a client without a page: $(get /mapedit/lfmapdef.js)"
curl -s -o "$tmp/body" -H "Referer: $base/hxmap/hxmap.html" "$base/mapedit/lfmapdef.js"
key=$(sed -n "s/^var hxkey = '\([0-9A-F]*\)';.*/\1/p" "$tmp/body")
[ ${#key} = 8 ] || fail "no key in the layer script: $(head -5 "$tmp/body")"
[ "$(get "/ajaxmap/box?36,-86.9,36.1,-86.6")" = "504 " ] || fail "box without key: $(get "/ajaxmap/box?36,-86.9,36.1,-86.6")"
code=$(get "/ajaxmap/box?36,-86.9,36.1,-86.6&nc=$key")
[ "$code" = "200 application/json" ] || fail "box: $code"
got=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["count"], " ".join(sorted(c["id"] for c in d["cache"])))' "$tmp/body") ||
  fail "box answer is not JSON: $(cat "$tmp/body")"
want=$(sqlite3 "$data/harlix.db3" "SELECT count(*) FROM coord_index WHERE minX>=36 AND maxX<=36.1 AND minY>=-86.9 AND maxY<=-86.6;")
ids=$(sqlite3 "$data/harlix.db3" "SELECT g.id FROM geocache g JOIN coord_index c ON c.key = g.key WHERE minX>=36 AND maxX<=36.1 AND minY>=-86.9 AND maxY<=-86.6 ORDER BY g.id;" | tr '\n' ' ' | sed 's/ $//')
[ "$want" -gt 0 ] || fail "the pocket query was not imported"
[ "$got" = "$want $ids" ] || fail "box answer '$got', database '$want $ids'"
# Another site's page is refused.
c=$(curl -s -o /dev/null -w '%{http_code}' -H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors' "$base/mapedit/lfmapdef.js")
[ "$c" = 403 ] || fail "cross-site script load answered $c"

[ "$failures" = 0 ] || { cat "$tmp/run.log"; exit 1; }
echo "map page end to end passed"
