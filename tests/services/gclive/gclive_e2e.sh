#!/usr/bin/env bash
# The real program against a fake of the service named in harlixboot.ini: a start-up script logs in through
# the login window, downloads, checks codes, searches with a TGCLSearch record and runs an API download
# profile (its pocket query imported); a second run logs in no more and fetches the pocket query no more.
# Before them, a run whose sign-in page never completes: the window closes after its time and the run ends.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"

# harlixboot.ini lives beside the program: a private folder holds hard links of it and its library.
prog=$tmp/prog
mkdir -p "$prog" "$tmp/data" "$HOME"
ln "$exe" "$prog/harlix" 2>/dev/null || cp "$exe" "$prog/harlix"
for f in "$(dirname "$exe")"/*.so; do ln "$f" "$prog/" 2>/dev/null || cp "$f" "$prog/"; done
exe=$prog/harlix
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The zipped pocket query: two real listings of the fixtures.
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for f in sys.argv[2:]: z.write(f, f.rsplit("/", 1)[-1])' "$tmp/pq1.zip" \
  "$(dirname "$0")/../../fixtures/gpsbabel/GC7FA4.gpx" "$(dirname "$0")/../../fixtures/gpsbabel/GCGCA8.gpx"
python3 "$(dirname "$0")/fake_gclive.py" "$port" "$tmp/pq1.zip" 2>"$tmp/fake.log" &
pids+=($!)
wait_listening "$port"
cat >"$prog/harlixboot.ini" <<INI
[gclive]
ApiUrl=http://127.0.0.1:$port
OAuthUrl=http://127.0.0.1:$port/oauth/stay.aspx
TokenUrl=http://127.0.0.1:$port/token
UnattendedLoginSeconds=2
[keys]
GcClientId=E2E-ID
GcClientSecret=E2E-SECRET
INI
cat >"$tmp/login.pas" <<'PAS'
program gclogin;
function StartupRun: Boolean;
begin
  if GcLiveLogin then StringToFile('in', Harlix_DataDir + '/result.txt')
  else StringToFile('out', Harlix_DataDir + '/result.txt');
  Result := True;
end;
begin
end.
PAS
export QTWEBENGINE_DISABLE_SANDBOX=1
run_startup "run 0" "$tmp/login.pas" "$tmp/run0.log"
[ "$(cat "$tmp/data/result.txt" 2>/dev/null)" = out ] || fail "run 0: $(cat "$tmp/data/result.txt" 2>/dev/null)"
grep -qF "Harlix: Geocaching API Login (closed after 2 s in an unattended run)" "$tmp/run0.log" ||
  fail "run 0: $(cat "$tmp/run0.log")"
cat >"$prog/harlixboot.ini" <<INI
[gclive]
ApiUrl=http://127.0.0.1:$port
OAuthUrl=http://127.0.0.1:$port/oauth/authorize.aspx
TokenUrl=http://127.0.0.1:$port/token
[keys]
GcClientId=E2E-ID
GcClientSecret=E2E-SECRET
INI
# An API download profile of the database "harlix" taking the pocket queries named "My*".
mkdir -p "$tmp/data/pqdown"
printf '[pqdown]\nenabled=1\ndowntype=2\npqfilter=My*\ndatabase=harlix\nrate=0\n' >"$tmp/data/pqdown/ApiPQ.ini"
cat >"$tmp/s.pas" <<'PAS'
program gce2e;
function StartupRun: Boolean;
var r: string; n: integer; s: TGCLSearch;
begin
  n := GCliveRest('GET', 'v1/users/me', '', '', r);
  GcLiveUpdateListing2('GC100' + #13#10 + 'GC200', 1);
  s.mode := 1; s.Country := 'Czechia'; s.available := 2; s.pmo := 2;
  GCLiveGetListing(s);
  GeoDownImportPQ;
  StringToFile(IntToStr(n) + ' ' + Trim(GCLiveExistsGC('GC100' + #13#10 + 'GCX1')), Harlix_DataDir + '/result.txt');
  Result := True;
end;
begin
end.
PAS
for run in 1 2; do
  rm -f "$tmp/data/result.txt"
  : >"$tmp/fake.log"
  run_startup "run $run" "$tmp/s.pas" "$tmp/run$run.log"
  [ "$(cat "$tmp/data/result.txt" 2>/dev/null)" = "200 GC100" ] || fail "run $run: $(cat "$tmp/data/result.txt" 2>/dev/null)"
  logins=$(grep -c "authorize.aspx" "$tmp/fake.log")
  want=$([ $run = 1 ] && echo 1 || echo 0)
  [ "$logins" = "$want" ] || fail "run $run: $logins logins"
  zips=$(grep -c "geocaches/zipped" "$tmp/fake.log")
  [ "$zips" = "$want" ] || fail "run $run: $zips pocket-query downloads"
done
got=$(sqlite3 "$tmp/data/harlix.db3" "SELECT id || ':' || name FROM geocache WHERE id IN ('GC100','GC200','GC300','GC301','GC302') ORDER BY id" | paste -sd' ')
[ "$got" = "GC100:Cache GC100 GC200:Cache GC200 GC300:Found co:Czechia GC301:Found co:Czechia GC302:Found co:Czechia" ] ||
  fail "caches: $got"
# The pocket query's two caches came through the profile and the batch import.
pq=$(sqlite3 "$tmp/data/harlix.db3" "SELECT id FROM geocache WHERE id IN ('GC7FA4','GCGCA8') ORDER BY id" | paste -sd' ')
[ "$pq" = "GC7FA4 GCGCA8" ] || fail "pocket-query caches: $pq"
grep -q '^PQ1|2026-12-01T00:00:00' "$tmp/data/pqdown/ApiPQ.gclive.txt" || fail "state: $(cat "$tmp/data/pqdown/ApiPQ.gclive.txt")"
exit $((failures > 0))
