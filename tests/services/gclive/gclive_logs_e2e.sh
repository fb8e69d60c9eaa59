#!/usr/bin/env bash
# The real program against a fake of the service named in harlixboot.ini: a start-up script logs in through
# the login window, fetches a cache's logs and the user's finds, and reads, adds to, imports and loads a
# bookmark list; a second run logs in no more.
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
python3 "$(dirname "$0")/fake_gclive.py" "$port" 2>"$tmp/fake.log" &
pids+=($!)
wait_listening "$port"
cat >"$prog/harlixboot.ini" <<INI
[gclive]
ApiUrl=http://127.0.0.1:$port
OAuthUrl=http://127.0.0.1:$port/oauth/authorize.aspx
TokenUrl=http://127.0.0.1:$port/token
[keys]
GcClientId=E2E-ID
GcClientSecret=E2E-SECRET
INI
cat >"$tmp/s.pas" <<'PAS'
program gce2e;
function StartupRun: Boolean;
var r, b: string; n, a, u, v: integer;
begin
  n := GCliveRest('GET', 'v1/users/me', '', '', r);
  GcLiveUpdateListing2('GC100' + #13#10 + 'GC200', 1);
  StringToFile(IntToStr(n) + ' ' + Trim(GCLiveExistsGC('GC100')), Harlix_DataDir + '/result.txt');
  a := GcLiveGetLogs('GC100', 0, false, false);
  u := GCLiveGetUserLogs('E2E');
  v := GCLiveUpdateUserLogs('E2E');
  b := GCLiveGetBookmark('BM1');
  GCLiveAddToBookmark('GC100' + #13#10 + 'GC200', 'BM1');
  GCLiveImportBookmark('BM1');
  GCLiveLoadBookmark('BM1');
  StringToFile(IntToStr(a) + ' ' + IntToStr(u) + ' ' + IntToStr(v) + ' [' + GCLiveSelectBookmark + '] ' +
    StringReplace(b, #13#10, ',', [rfReplaceAll]), Harlix_DataDir + '/result2.txt');
  Result := True;
end;
begin
end.
PAS
export QTWEBENGINE_DISABLE_SANDBOX=1
for run in 1 2; do
  rm -f "$tmp/data/result.txt"
  : >"$tmp/fake.log"
  run_startup "run $run" "$tmp/s.pas" "$tmp/run$run.log"
  [ "$(cat "$tmp/data/result.txt" 2>/dev/null)" = "200 GC100" ] || fail "run $run: $(cat "$tmp/data/result.txt" 2>/dev/null)"
  logins=$(grep -c "authorize.aspx" "$tmp/fake.log")
  want=$([ $run = 1 ] && echo 1 || echo 0)
  [ "$logins" = "$want" ] || fail "run $run: $logins logins"
  # Logs of one cache, the user's finds (the unknown cache created and listed), a bookmark list read, added
  # to and imported; nobody chooses a list in an unattended run.
  got=$(cat "$tmp/data/result2.txt" 2>/dev/null)
  [ "$got" = "60 0 0 [] GC100,GC400" ] || fail "run $run: routines: $got"
  grep -q "GET /v1/users/me/geocachelogs?includeArchived=true&.*afterDate=" "$tmp/fake.log" ||
    fail "run $run: no update of the user's logs"
  grep -qF 'BODY application/json ["GC100","GC200"]' "$tmp/fake.log" || fail "run $run: no bookmark POST"
done
db=$tmp/data/harlix.db3
got=$(sqlite3 "$db" "SELECT id || ':' || name FROM geocache ORDER BY id" | paste -sd' ')
[ "$got" = "GC100:Cache GC100 GC200:Cache GC200 GC300:Cache GC300 GC400:Cache GC400" ] || fail "caches: $got"
got=$(sqlite3 "$db" "SELECT count(*) FROM geolog WHERE id='GC100'")
[ "$got" = "61" ] || fail "logs of GC100: $got"
got=$(sqlite3 "$db" "SELECT id || ':' || dtfound FROM geocache WHERE dtfound > 0 ORDER BY id" | paste -sd' ')
[ "$got" = "GC100:20240117 GC300:20240118" ] || fail "found dates: $got"
[ -n "$(sqlite3 "$db" "SELECT value FROM metadata WHERE name='MyFindsTS'")" ] || fail "no MyFindsTS"
exit $((failures > 0))
